#pragma once
// The one record that travels between threads: a picture to download.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/BoundedText.h"
#include "core/LocalFileName.h"

constexpr uint8_t TASK_WAITING = 0;  // in the frame's task list, not yet given to a worker
constexpr uint8_t TASK_RUNNING = 1;  // posted to a worker with WM_DOWNLOAD_START

// Addresses of today's picture servers (resize paths, signed query strings)
// run far past the 159 characters once thought enough; 2047 holds what
// browsers and servers commonly take. A longer address is refused, never cut.
constexpr size_t URL_MAX_LENGTH = 2047;
constexpr size_t URL_BUFFER_SIZE = URL_MAX_LENGTH + 1;  // a fixed buffer of the longest address
constexpr size_t PATH_BUFFER_SIZE = 260;  // 259 characters and the terminator

struct PictureTask {
  uint8_t m_nState = TASK_WAITING;
  int32_t m_nId = 0;
  int16_t m_nWidth = 0;
  int16_t m_nHeight = 0;
  int16_t m_nSizeKB = 0;
  char m_szLocalPath[PATH_BUFFER_SIZE] = {};
  // The page the picture was found on (a page grab, or the page a browser
  // selection came from); empty for a picture given alone. Its Referer and its
  // folder are drawn from it.
  std::string m_strPage;
  // Why the picture failed, in words beyond its result code: the server's
  // status, the system's error text, the limit that refused it. Written only
  // by the worker that runs the task, before it posts the result; read by the
  // frame only after that.
  std::string m_strReason;
  // A server that limits its rate (429, 503) asked for the picture later:
  // after m_nRetryAfterMs milliseconds, or at the client's own pace when
  // that is -1. Written and read like the reason.
  bool m_bRetryLater = false;
  int64_t m_nRetryAfterMs = -1;
  // Where the finished picture goes, given by the dispatcher with
  // m_szLocalPath (the path it gives before the picture ends).
  PictureTarget m_Target;
  // The path the worker saved the picture under (a taken name moves its
  // number on, the answer may change its extension); empty when nothing was
  // kept. Written by the worker before it posts the result, like m_strReason.
  std::string m_strSavedPath;

  std::string_view Url() const { return m_strUrl; }
  // False (and the address unchanged) for one longer than URL_MAX_LENGTH or
  // holding a NUL.
  bool SetUrl(std::string_view url);
  std::string_view LocalPath() const { return BoundedView(m_szLocalPath); }

 private:
  // Held at its own length: a page's thousands of waiting candidates would
  // otherwise each carry a buffer of the longest address.
  std::string m_strUrl;
};

// A producer's new candidate; null when SetUrl refuses the address.
std::unique_ptr<PictureTask> MakePictureTask(std::string_view url, int16_t width = 0, int16_t height = 0,
                                             int16_t sizeKB = 0);
