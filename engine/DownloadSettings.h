#pragma once
// What the engine reads of the user's settings. The program binds it to its
// live settings values (a confirmed dialog takes effect at the next
// candidate); tests and other hosts bind it to their own.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

// The workers that download side by side: no server gets more pictures at
// once than this, whatever its setting allows.
constexpr int WORKER_COUNT = 10;

struct DownloadSettings {
  const std::vector<std::string>& includeKeys;  // active include keywords
  const std::vector<std::string>& excludeKeys;  // active exclude keywords
  const std::array<std::string, 5>& outputDirs;  // most recent first: new files go into the first
  const uint32_t& minSizeKB;
  const uint32_t& maxSizeKB;
  const int& followRedirects;  // 0: a redirected picture fails as any other refused answer
  const int& modernPictures;   // 0: a page's img tags give their src values alone, names and answers as they come, and requests are the plain ones of old
  const std::string& userAgent;  // of today's requests; empty (or unfit for a header) for Corvidane's own
  const int& linkedPictures;   // with modernPictures: a thumbnail gives the picture its link leads to
  const int& folderPerPage;    // 1: a page's pictures go into a folder of their own in the output folder
  // Pictures already downloaded and their dimension limits.
  const int& skipDownloaded;   // 1: a picture its folder already has (the success logs say) is skipped
  const uint32_t& minWidth;    // pixels; 0: no limit
  const uint32_t& minHeight;
  const uint32_t& maxWidth;
  const uint32_t& maxHeight;
  const int& serverConnections;  // pictures at once from one server ("host:port")
  const int& serverDelayMs;      // pause between the starts of two pictures of one server
};
