#pragma once
// Every message number that crosses threads or windows inside the program.
#include <cstdint>

constexpr uint32_t WM_USER = 0x0400;

constexpr uint32_t WM_PICTURE_FOUND = WM_USER + 120;      // 1144: wparam 1 = found on a page, 0 = given by the user
constexpr uint32_t WM_DOWNLOAD_START = WM_USER + 210;     // 1234: to a worker's thread, lparam = the task
constexpr uint32_t WM_DOWNLOAD_DONE = WM_USER + 211;      // 1235: wparam = result code, lparam = the task
constexpr uint32_t WM_DOWNLOAD_PROGRESS = WM_USER + 212;  // 1236: wparam = task id, lparam = percent
constexpr uint32_t WM_PAGE_FETCH = WM_USER + 300;         // 1324: to the page worker's thread
constexpr uint32_t WM_PAGE_QUEUE = WM_USER + 301;         // 1325: lparam 0 = page queued, 1 = page finished
// 1326, from the page worker before its WM_PAGE_QUEUE: a page that gave no
// picture and why (it could not be read, or all its pictures were offered
// before); wparam = the final HTTP status (0 for none), lparam = a PageReport.
constexpr uint32_t WM_PAGE_REPORT = WM_USER + 302;
constexpr uint32_t WM_HANDOFF = WM_USER + 900;            // 1924: wparam = hand-off kind, lparam = number
constexpr uint32_t WM_DOWNLOADED_INDEX = WM_USER + 950;   // 1974: lparam = the success logs' index, read in the background

constexpr uint32_t WM_DROP_DRAGENTER = 3000;
constexpr uint32_t WM_DROP_DRAGOVER = 3001;
constexpr uint32_t WM_DROP_DROP = 3002;
constexpr uint32_t WM_DROP_DROPEX = 3003;
constexpr uint32_t WM_DROP_DRAGLEAVE = 3004;

// Download result codes (wparam of WM_DOWNLOAD_DONE).
constexpr int DL_OK = 1;
constexpr int DL_NETWORK_ERROR = 12;
constexpr int DL_NO_SOCKET = 15;
constexpr int DL_IMPROPER_SIZE = 16;
constexpr int DL_CUT = 17;

// A download that ended on a local write failure (a full disk, a read-only or
// vanished folder) carries the system's error number above the result code's
// byte in WM_DOWNLOAD_DONE's wparam, so that the dispatcher tells it from the
// network's results; the code itself (16 or 17) is what the logs keep.
constexpr uintptr_t DoneWParam(int result, int localError = 0) {
  return static_cast<uintptr_t>(result & 0xFF) | (static_cast<uintptr_t>(localError) << 8);
}
constexpr int DoneResult(uintptr_t wParam) { return static_cast<int>(wParam & 0xFF); }
constexpr int DoneLocalError(uintptr_t wParam) { return static_cast<int>(wParam >> 8); }
