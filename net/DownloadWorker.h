#pragma once
// One of the ten picture download threads: takes a PictureTask by
// WM_DOWNLOAD_START, fetches it with one hand-written HTTP/1.1 GET over a
// plain TCP connection into its local file, and posts progress and one result.
#include <atomic>
#include <cstdint>
#include <string>

#include "net/HttpHeader.h"
#include "platform/WindowMessage.h"
#include "platform/WorkerThread.h"

class DownloadWorker : public WorkerThread {
 public:
  DownloadWorker() = default;
  ~DownloadWorker() override;

  // Window that receives WM_DOWNLOAD_PROGRESS and WM_DOWNLOAD_DONE; set before Start.
  WindowHandle m_hWndOwner = nullptr;
  // 1 cuts the running download at the worker's next check; cleared before every task.
  std::atomic<uint8_t> m_bCancel{0};
  // Id of the task being (or last) downloaded; 0 until the first task.
  std::atomic<int32_t> m_nTaskId{0};
  // Inclusive limits of an announced size, in bytes; written before every task.
  uint32_t m_nMinBytes = 0;
  uint32_t m_nMaxBytes = 512000;

  // Fetches one address into a local file; returns a DL_ result code.
  int Download(const char* url, const char* localPath);

  // The first IPv4 address of a host in network order; 0 when it does not resolve.
  static uint32_t ResolveHost(const char* host);
  // Sends the whole text; on failure closes the socket and returns false.
  static bool SendAll(int socket, const char* text);

 protected:
  int Run() override;
};
