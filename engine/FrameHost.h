#pragma once
// What the engine asks of the window that shows it: the job list, the status
// bar panes and the preview. The main frame implements it; the headless
// command has its own quiet host.
#include <string>

#include "core/JobList.h"

constexpr int PANE_MESSAGE = 0;  // the download counter, or why the downloads are held
constexpr int PANE_PAGE = 1;     // the page counter

class FrameHost {
 public:
  virtual ~FrameHost() = default;
  virtual JobList& GetJobList() = 0;
  virtual void SetPaneText(int pane, const std::string& text) = 0;
  // A passing word (a page that could not be read, a picture asked again
  // later) in the status bar's message area, beside the panes: the counter
  // stays in sight. One that is only true for a while goes after
  // timeoutMs; 0 keeps it until the next.
  virtual void ShowMessage(const std::string& text, int timeoutMs = 0) = 0;
  // Empties the picture preview (a no-op where there is none).
  virtual void ClearPicture() = 0;
};
