#pragma once
// Which pictures the success logs already hold, by folder and address, for
// skipping a picture downloaded before. The logs are read at start in a
// thread of its own, so that a long history does not hold up the window; the
// index it builds comes back to the window as WM_DOWNLOADED_INDEX. From then
// on each new success is added as it is logged and each deleted record or
// day log taken away. Successes another process logs meanwhile (the window
// and the command running side by side) are seen at the next start.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "files/DownloadedIndex.h"
#include "platform/WindowMessage.h"

class PictureHistory {
 public:
  explicit PictureHistory(WindowHandle window) : m_hWnd(window) {}
  ~PictureHistory();
  PictureHistory(const PictureHistory&) = delete;
  PictureHistory& operator=(const PictureHistory&) = delete;

  // Starts reading the success logs of the Log folder as they stand now.
  void Load();
  // WM_DOWNLOADED_INDEX: takes the index read (ownership passes). When a
  // record was deleted while it was read, the logs are read once more.
  void OnLoaded(DownloadedIndex* index);
  bool Ready() const { return m_pIndex != nullptr; }

  // Whether a picture of this address is logged in this folder, or on its
  // way there (Started, not yet Ended); false while not Ready.
  bool Contains(std::string_view folder, std::string_view url) const;
  // A task made for a picture, by the folder it goes to and its address, and
  // its end (whatever its result), so that a second candidate of the same
  // picture meanwhile is not downloaded twice.
  void Started(std::string_view folder, std::string_view url);
  void Ended(std::string_view folder, std::string_view url);
  // A success just logged, by its local path and address.
  void Add(std::string_view localPath, std::string_view url);
  // A success record marked deleted.
  void Forget(std::string_view localPath, std::string_view url);
  // Deletes a day log (DeleteDayLog), its successes with it. False when the
  // path names no file.
  bool DeleteDayLog(const std::string& path);

 private:
  WindowHandle m_hWnd;
  std::unique_ptr<DownloadedIndex> m_pIndex;
  std::thread m_Loader;
  std::atomic<bool> m_bStop{false};
  // While the logs are read: successes logged since they were listed, and
  // whether a record went, which the reading may or may not have seen.
  DownloadedIndex m_Added;
  bool m_bForgotten = false;
  // The pictures of the tasks that have not ended.
  DownloadedIndex m_Running;
};
