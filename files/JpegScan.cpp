#include "files/JpegScan.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

namespace {

// A unit is what a restart interval counts: an MCU of an interleaved scan,
// a lone block of a scan of one component. Its slots are its blocks in the
// order the stream holds them.
constexpr int kMaxSlots = 10;

class UnitLayout {
 public:
  UnitLayout(const JpegFrame& frame, const JpegScan& scan) : m_scan(scan) {
    if (scan.components.size() == 1) {
      const JpegComponent& c = *scan.components[0];
      m_perRow = c.blocksW;
      m_units = c.blocksW * c.blocksH;
      m_slots[m_slotCount++] = Slot{0, 0, 0};
      return;
    }
    m_perRow = frame.mcusX;
    m_units = frame.mcusX * frame.mcusY;
    for (int i = 0; i < static_cast<int>(scan.components.size()); ++i)
      for (int dy = 0; dy < scan.components[i]->v; ++dy)
        for (int dx = 0; dx < scan.components[i]->h; ++dx) m_slots[m_slotCount++] = Slot{i, dy, dx};
  }

  int Units() const { return m_units; }
  int Slots() const { return m_slotCount; }
  int SlotComponent(int slot) const { return m_slots[slot].component; }

  // The planes' places of the unit's blocks.
  void Locate(int unit, int16_t** places) const {
    const int row = unit / m_perRow;
    const int column = unit % m_perRow;
    const bool interleaved = m_scan.components.size() > 1;
    for (int s = 0; s < m_slotCount; ++s) {
      const Slot& slot = m_slots[s];
      JpegComponent& c = *m_scan.components[slot.component];
      const int y = interleaved ? row * c.v + slot.dy : row;
      const int x = interleaved ? column * c.h + slot.dx : column;
      places[s] = c.dc.data() + static_cast<size_t>(y) * c.planeW + x;
    }
  }

 private:
  struct Slot {
    int component;  // in the scan
    int dy, dx;     // the block's place within the unit
  };
  const JpegScan& m_scan;
  int m_perRow = 0;
  int m_units = 0;
  Slot m_slots[kMaxSlots]{};
  int m_slotCount = 0;
};

// The next FF byte in [p, end) with a byte after it (what says which of
// stuffing, restart marker or marker it is), or nullptr.
const uint8_t* NextFF(const uint8_t* p, const uint8_t* end) {
  if (end - p < 2) return nullptr;
  return static_cast<const uint8_t*>(std::memchr(p, 0xff, static_cast<size_t>(end - p - 1)));
}

enum class ScanKind { Sequential, DcFirst, DcRefine };

// Reads units one after another, keeping each component's running DC.
class UnitReader {
 public:
  UnitReader(const JpegScanInput& input, const JpegFrame& frame, const JpegScan& scan, const UnitLayout& layout)
      : m_layout(layout), m_al(scan.al) {
    m_kind = !frame.progressive ? ScanKind::Sequential : scan.ah == 0 ? ScanKind::DcFirst : ScanKind::DcRefine;
    for (int s = 0; s < layout.Slots(); ++s) {
      const JpegComponent& c = *scan.components[layout.SlotComponent(s)];
      m_dc[s] = &(*input.dcTables)[c.dcTable];
      m_ac[s] = &(*input.acTables)[c.acTable];
    }
  }

  ScanKind Kind() const { return m_kind; }
  void ResetPreds() { std::fill(std::begin(m_pred), std::end(m_pred), 0); }
  const int* Preds() const { return m_pred; }

  // The unit's blocks into places; false for a bad code.
  bool Read(BitReader& in, int16_t* const* places) {
    const int slots = m_layout.Slots();
    int diff = 0;
    switch (m_kind) {
      case ScanKind::Sequential:
        for (int s = 0; s < slots; ++s) {
          int& pred = m_pred[m_layout.SlotComponent(s)];
          if (!ReadBlock(in, s, diff)) return false;
          pred = AddDc(pred, diff);
          *places[s] = static_cast<int16_t>(pred);
        }
        return true;
      case ScanKind::DcFirst:
        for (int s = 0; s < slots; ++s) {
          int& pred = m_pred[m_layout.SlotComponent(s)];
          if (!DecodeDcDiff(in, *m_dc[s], diff)) return false;
          pred = AddDc(pred, diff);
          *places[s] = static_cast<int16_t>(std::clamp(pred * (1 << m_al), -kDcLimit, kDcLimit));
        }
        return true;
      case ScanKind::DcRefine:
        for (int s = 0; s < slots; ++s) {
          in.Need32();
          if (in.Peek(1)) *places[s] = static_cast<int16_t>(*places[s] | 1 << m_al);
          in.Skip(1);
        }
        return true;
    }
    return false;
  }

  // A sequential unit's DC differences into diffs, without a place to put them.
  bool ReadDiffs(BitReader& in, int16_t* diffs) const {
    for (int s = 0; s < m_layout.Slots(); ++s) {
      int diff = 0;
      if (!ReadBlock(in, s, diff)) return false;
      diffs[s] = static_cast<int16_t>(std::clamp(diff, -kDcLimit, kDcLimit));
    }
    return true;
  }

  // Places the DC values that diffs lead to from the running ones.
  void Apply(const int16_t* diffs, int16_t* const* places) {
    for (int s = 0; s < m_layout.Slots(); ++s) {
      int& pred = m_pred[m_layout.SlotComponent(s)];
      pred = AddDc(pred, diffs[s]);
      *places[s] = static_cast<int16_t>(pred);
    }
  }

 private:
  // A block of a sequential scan in slot s: its DC difference, the rest stepped over.
  bool ReadBlock(BitReader& in, int s, int& diff) const {
    return DecodeDcDiff(in, *m_dc[s], diff) && SkipAc(in, *m_ac[s]);
  }

  const UnitLayout& m_layout;
  ScanKind m_kind;
  int m_al;
  const HuffTable* m_dc[kMaxSlots]{};
  const HuffTable* m_ac[kMaxSlots]{};
  int m_pred[4]{};
};

// Between restart intervals: the bits left are padding, then comes RSTn.
bool Restart(BitReader& in, const uint8_t* end, int number) {
  if (in.Overrun()) return false;
  const uint8_t* p = in.Position();
  while (end - p >= 2 && p[0] == 0xff && p[1] == 0xff) ++p;
  if (end - p < 2 || p[0] != 0xff || p[1] != 0xd0 + (number & 7)) return false;
  in.StartAt(p + 2);
  return true;
}

class ScanWalk {
 public:
  ScanWalk(const JpegScanInput& input, const UnitLayout& layout) : m_input(input), m_layout(layout) {}

  // Reads units [first, last) with in and reader, whose running DC values
  // are those at first. stop(unit, in), asked before each unit, ends the
  // walk early; stoppedAt receives where it ended. False for broken data.
  template <typename Stop>
  bool Walk(BitReader& in, UnitReader& reader, int first, int last, Stop stop, int& stoppedAt) const {
    const int interval = m_input.restartInterval;
    int16_t* places[kMaxSlots];
    for (int unit = first; unit < last; ++unit) {
      if (interval && unit != first && unit % interval == 0) {
        if (!Restart(in, m_input.end, unit / interval - 1)) return false;
        reader.ResetPreds();
      }
      if (stop(unit, in)) {
        stoppedAt = unit;
        return true;
      }
      m_layout.Locate(unit, places);
      if (!reader.Read(in, places)) return false;
      if (unit % 64 == 63 && in.Overrun()) return false;
    }
    stoppedAt = last;
    return !in.Overrun();
  }

  bool Walk(BitReader& in, UnitReader& reader, int first, int last) const {
    int stoppedAt = 0;
    return Walk(in, reader, first, last, [](int, const BitReader&) { return false; }, stoppedAt);
  }

 private:
  const JpegScanInput& m_input;
  const UnitLayout& m_layout;
};

// Runs work on a second thread; when no thread can be had, runs it here.
class Helper {
 public:
  template <typename Work>
  explicit Helper(Work work) {
    try {
      m_thread = std::thread(work);
    } catch (const std::system_error&) {
      work();
    }
  }
  ~Helper() {
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  std::thread m_thread;
};

// With restart markers the scan splits exactly: the second thread starts
// after the first marker past the middle, with the running DC values at zero.
const uint8_t* ReadSplitAtRestart(const JpegScanInput& input, const uint8_t* scanEnd, const ScanWalk& walk,
                                  const UnitLayout& layout, UnitReader& reader) {
  const uint8_t* middle = input.data + (scanEnd - input.data) / 2;
  int markers = 0;
  const uint8_t* p = input.data;
  const uint8_t* split = nullptr;
  while (!split) {
    const uint8_t* ff = NextFF(p, scanEnd);
    if (!ff) break;
    p = ff + 1;
    if (ff[1] < 0xd0 || ff[1] > 0xd7) continue;
    if (ff >= middle) split = ff;
    else ++markers;
  }
  const int firstUnit = (markers + 1) * input.restartInterval;
  if (!split || split[1] != 0xd0 + (markers & 7) || firstUnit >= layout.Units()) {
    BitReader in(input.data, input.end);
    return walk.Walk(in, reader, 0, layout.Units()) ? NextMarker(in.Position(), input.end) : nullptr;
  }
  BitReader second(split + 2, input.end);
  UnitReader secondReader = reader;
  bool secondRead = false;
  {
    Helper helper([&] { secondRead = walk.Walk(second, secondReader, firstUnit, layout.Units()); });
    BitReader first(input.data, input.end);
    if (!walk.Walk(first, reader, 0, firstUnit)) return nullptr;
  }
  return secondRead ? NextMarker(second.Position(), input.end) : nullptr;
}

// What the second thread of a scan without restart markers finds: it starts
// in the middle of the data, where no unit is known to begin, and reads on
// as if one did. Huffman codes fall into step by themselves within a few
// units; from the first unit whose start the first thread also reaches at
// the same bit, both read the same, and the second thread's DC differences
// stand for the rest of the scan.
struct Speculation {
  explicit Speculation(size_t units, int slots) : starts(units), diffs(units * static_cast<size_t>(slots)) {}
  std::vector<uint64_t> starts;  // per unit read, the bit it starts at
  std::vector<int16_t> diffs;    // per unit read, its blocks' DC differences
  std::atomic<size_t> published{0};
  std::atomic<bool> cancelled{false};  // the first thread has passed it: its reading would be for nothing
  std::vector<size_t> failures;  // the units at which a bad code was met, ascending
  const uint8_t* stoppedAt = nullptr;
};

void Speculate(BitReader in, const UnitReader& reader, int slots, Speculation& spec) {
  const size_t capacity = spec.starts.size();
  size_t units = 0;
  while (units < capacity && !spec.cancelled.load(std::memory_order_relaxed)) {
    spec.starts[units] = in.BitsRead();
    if (!reader.ReadDiffs(in, spec.diffs.data() + units * static_cast<size_t>(slots))) {
      // Not in step yet, or broken data: begin a unit one bit further on.
      spec.failures.push_back(units);
      in.Need32();
      in.Skip(1);
      if (in.Overrun()) break;
      continue;
    }
    if (in.Overrun()) break;
    spec.published.store(++units, std::memory_order_release);
  }
  spec.stoppedAt = in.Position();
}

// The number of stuffed zero bytes in [from, to).
size_t StuffedBytes(const uint8_t* from, const uint8_t* to) {
  size_t count = 0;
  for (;;) {
    const uint8_t* ff = NextFF(from, to);
    if (!ff) break;
    if (ff[1] == 0) ++count;
    from = ff + 2;
  }
  return count;
}

const uint8_t* ReadSplitInStep(const JpegScanInput& input, const uint8_t* scanEnd, const ScanWalk& walk,
                               const UnitLayout& layout, UnitReader& reader) {
  const int units = layout.Units();
  const int slots = layout.Slots();
  // Not inside a stuffed byte or a marker.
  const uint8_t* middle = input.data + (scanEnd - input.data) / 2;
  while (middle < scanEnd && middle[-1] == 0xff) ++middle;
  const uint64_t origin = 8 * (static_cast<uint64_t>(middle - input.data) - StuffedBytes(input.data, middle));

  Speculation spec(static_cast<size_t>(units), slots);
  BitReader in(input.data, input.end);
  int syncUnit = units;
  size_t syncIndex = 0;
  bool read = false;
  {
    Helper helper([&] { Speculate(BitReader(middle, input.end, origin), reader, slots, spec); });
    size_t next = 0;
    bool secondAhead = true;
    const auto inStep = [&](int unit, const BitReader& at) {
      const uint64_t bit = at.BitsRead();
      if (bit < origin || !secondAhead) return false;
      const size_t published = spec.published.load(std::memory_order_acquire);
      while (next < published && spec.starts[next] < bit) ++next;
      if (next == published) {
        // The second thread started late (the machine is busy) and is
        // behind: from here this one reads alone.
        secondAhead = false;
        spec.cancelled.store(true, std::memory_order_relaxed);
        return false;
      }
      if (spec.starts[next] != bit) return false;
      syncUnit = unit;
      syncIndex = next;
      return true;
    };
    read = walk.Walk(in, reader, 0, units, inStep, syncUnit);
  }
  if (!read) return nullptr;
  if (syncUnit == units) return NextMarker(in.Position(), input.end);
  const size_t needed = static_cast<size_t>(units - syncUnit);
  // A bad code where both read the same is broken data; after the scan's end
  // the second thread reads on into its padding and beyond.
  const auto failure = std::lower_bound(spec.failures.begin(), spec.failures.end(), syncIndex);
  if (failure != spec.failures.end() && *failure < syncIndex + needed) return nullptr;
  if (spec.published.load() - syncIndex < needed) {
    // The second thread ran out of room before the end: the rest is read here.
    return walk.Walk(in, reader, syncUnit, units) ? NextMarker(in.Position(), input.end) : nullptr;
  }
  int16_t* places[kMaxSlots];
  for (size_t i = 0; i < needed; ++i) {
    layout.Locate(syncUnit + static_cast<int>(i), places);
    reader.Apply(spec.diffs.data() + (syncIndex + i) * static_cast<size_t>(slots), places);
  }
  return NextMarker(spec.stoppedAt, input.end);
}

}  // namespace

const uint8_t* NextMarker(const uint8_t* p, const uint8_t* end) {
  for (;;) {
    const uint8_t* ff = NextFF(p, end);
    if (!ff) return end;
    const uint8_t next = ff[1];
    if (next == 0xff) {
      p = ff + 1;
    } else if (next == 0 || (next >= 0xd0 && next <= 0xd7)) {
      p = ff + 2;
    } else {
      return ff;
    }
  }
}

const uint8_t* ReadScanMeans(const JpegScanInput& input, const JpegFrame& frame, JpegScan& scan, size_t splitBytes) {
  if (frame.progressive && scan.ss != 0) return NextMarker(input.data, input.end);  // AC coefficients
  const UnitLayout layout(frame, scan);
  UnitReader reader(input, frame, scan, layout);
  const ScanWalk walk(input, layout);
  if (reader.Kind() == ScanKind::Sequential && static_cast<size_t>(input.end - input.data) >= splitBytes &&
      layout.Units() >= 2) {
    const uint8_t* scanEnd = NextMarker(input.data, input.end);
    if (static_cast<size_t>(scanEnd - input.data) >= splitBytes)
      return input.restartInterval ? ReadSplitAtRestart(input, scanEnd, walk, layout, reader)
                                   : ReadSplitInStep(input, scanEnd, walk, layout, reader);
  }
  BitReader in(input.data, input.end);
  return walk.Walk(in, reader, 0, layout.Units()) ? NextMarker(in.Position(), input.end) : nullptr;
}
