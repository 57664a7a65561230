#pragma once
// The scans of a JPEG as a reader of block means sees them: the frame's
// components, each with a plane of DC values, and the reading of one scan's
// entropy-coded data into those planes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/JpegEntropy.h"

struct JpegComponent {
  int id = 0;
  int h = 1, v = 1;  // sampling factors
  int quantTable = 0;
  int quantDc = -1;  // taken when the component's first scan starts, as libjpeg does
  int blocksW = 0, blocksH = 0;  // the component's own blocks
  int planeW = 0, planeH = 0;    // with the blocks that fill its last MCUs
  std::vector<int16_t> dc;       // DC values; the block means once the picture is read
  bool dcSeen = false;
  int dcTable = 0, acTable = 0;  // of the scan being read
};

struct JpegFrame {
  bool progressive = false;
  int width = 0, height = 0;
  int hMax = 1, vMax = 1;
  int mcusX = 0, mcusY = 0;
  std::vector<JpegComponent> components;
};

struct JpegScan {
  std::vector<JpegComponent*> components;
  int ss = 0, se = 0, ah = 0, al = 0;  // spectral selection, successive approximation
};

struct JpegScanInput {
  const uint8_t* data = nullptr;  // the scan's first entropy-coded byte
  const uint8_t* end = nullptr;   // the end of the file
  const HuffTables* dcTables = nullptr;
  const HuffTables* acTables = nullptr;
  int restartInterval = 0;  // in units; 0 for none
};

// Reads the scan's DC values into its components' planes; the AC scans of a
// progressive picture are stepped over. A sequential scan of at least
// splitBytes of data is read by two threads. Returns where the scan's data
// ends (its next marker, or end), or nullptr for data that is broken or cut short.
const uint8_t* ReadScanMeans(const JpegScanInput& input, const JpegFrame& frame, JpegScan& scan, size_t splitBytes);

// The first marker at or after p that is not a restart marker, stepping over
// entropy-coded data; end when there is none.
const uint8_t* NextMarker(const uint8_t* p, const uint8_t* end);
