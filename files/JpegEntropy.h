#pragma once
// The entropy-coded data of a JPEG scan as a reader that keeps only each
// block's DC coefficient: Huffman tables built for stepping over the other
// coefficients two at a time, and a bit reader over the stuffed bytes.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

// Codes up to this long are found with one look-up.
constexpr int kLookBits = 11;
// No DC coefficient of an 8-bit picture comes near this (they stay within
// 2047); a broken stream is kept within what a block's slot holds.
constexpr int kDcLimit = INT16_MAX;

struct HuffTable {
  bool defined = false;
  bool dcUsable = false;  // every symbol a DC size (0 to 15)
  // Per look-up index: code length << 8 | symbol; 0 when the code is longer.
  std::array<uint16_t, 1 << kLookBits> fast{};
  // Per look-up index, as an AC table, up to two whole coefficients (code and
  // value) that fit in the look-up, a byte each of: the first's bits, how far
  // it moves along the block (64 at the end of the block), then the same for
  // the second (zero when there is none); 0 when not even the first fits.
  // Stepping over two at a time halves the chain of dependent look-ups.
  std::array<uint32_t, 1 << kLookBits> skip{};
  std::array<int32_t, 17> maxCode{};    // per code length, the largest code; -1 for none
  std::array<int32_t, 17> valOffset{};  // per code length, symbol index minus the first code
  std::array<uint8_t, 256> symbols{};
  int symbolCount = 0;
};
using HuffTables = std::array<HuffTable, 4>;

// Canonical codes from the counts per length (16 of them) and the symbols,
// as every JPEG decoder builds them; false for counts that overflow a code length.
bool BuildHuffTable(const uint8_t* counts, const uint8_t* values, int valueCount, HuffTable& t);

// The coefficients a symbol of an AC table moves along the block.
inline int AcAdvance(int symbol) {
  const int run = symbol >> 4;
  if (symbol & 15) return run + 1;
  return run == 15 ? 16 : 64;
}

// The entropy-coded bytes of a scan as a stream of bits, with stuffed zero
// bytes taken out. At a marker or the end of the data it goes on with zero
// bytes, counted, so that running past the real data is found out.
class BitReader {
 public:
  BitReader(const uint8_t* from, const uint8_t* end, uint64_t origin = 0) : m_p(from), m_end(end), m_fed(origin) {}

  // Makes at least 57 bits available.
  void Refill() {
    if (!m_atMarker && m_end - m_p >= 8) {
      uint64_t word;
      std::memcpy(&word, m_p, 8);
      word = __builtin_bswap64(word);
      const uint64_t inverted = ~word;
      if (((inverted - 0x0101010101010101ULL) & ~inverted & 0x8080808080808080ULL) == 0) {  // no FF byte
        const int n = (64 - m_bits) >> 3;
        if (n == 0) return;
        m_acc |= (word >> (64 - 8 * n)) << (64 - m_bits - 8 * n);
        m_p += n;
        m_bits += 8 * n;
        m_fed += 8 * n;
        return;
      }
    }
    while (m_bits <= 56) {
      uint64_t byte = 0;
      if (m_atMarker || m_p >= m_end) {
        m_atMarker = true;
        ++m_fedZeros;
      } else if (*m_p != 0xff) {
        byte = *m_p++;
      } else if (m_end - m_p >= 2 && m_p[1] == 0) {
        byte = 0xff;
        m_p += 2;
      } else {
        m_atMarker = true;
        ++m_fedZeros;
      }
      m_acc |= byte << (56 - m_bits);
      m_bits += 8;
      m_fed += 8;
    }
  }
  void Need32() {
    if (m_bits < 32) Refill();
  }
  // n from 1 to 32.
  uint32_t Peek(int n) const { return static_cast<uint32_t>(m_acc >> (64 - n)); }
  void Skip(int n) {
    m_acc <<= n;
    m_bits -= n;
  }
  // True once bits that were not in the data have been used.
  bool Overrun() const { return m_bits < 8 * m_fedZeros; }
  // The first byte not yet taken: the marker that ended the data, if one did.
  const uint8_t* Position() const { return m_p; }
  // How many bits of the scan, stuffing taken out, lie before the next one
  // to be read: the same for every reader at the same place, whatever it
  // has taken in ahead.
  uint64_t BitsRead() const { return m_fed - static_cast<uint64_t>(m_bits); }
  void StartAt(const uint8_t* from) { *this = BitReader(from, m_end); }

 private:
  const uint8_t* m_p;
  const uint8_t* m_end;
  uint64_t m_acc = 0;
  int m_bits = 0;
  int m_fedZeros = 0;
  bool m_atMarker = false;
  uint64_t m_fed;  // bits taken in since the start of the scan
};

// The next symbol, or -1 for a code the table does not have. 32 bits must be available.
inline int DecodeSymbol(BitReader& in, const HuffTable& t) {
  const int entry = t.fast[in.Peek(kLookBits)];
  if (entry) {
    in.Skip(entry >> 8);
    return entry & 0xff;
  }
  for (int length = kLookBits + 1; length <= 16; ++length) {
    const int32_t code = static_cast<int32_t>(in.Peek(length));
    if (code <= t.maxCode[length]) {
      const int32_t index = t.valOffset[length] + code;
      if (index < 0 || index >= t.symbolCount) return -1;
      in.Skip(length);
      return t.symbols[index];
    }
  }
  return -1;
}

// The next DC difference into diff; false for a bad code. The table must be dcUsable.
inline bool DecodeDcDiff(BitReader& in, const HuffTable& dc, int& diff) {
  in.Need32();
  const int size = DecodeSymbol(in, dc);
  if (size < 0) return false;
  diff = 0;
  if (size) {
    const int value = static_cast<int>(in.Peek(size));
    in.Skip(size);
    diff = value < (1 << (size - 1)) ? value - (1 << size) + 1 : value;
  }
  return true;
}

// The running DC after a difference, within what a block's slot holds.
inline int AddDc(int pred, int diff) { return std::clamp(pred + diff, -kDcLimit, kDcLimit); }

// Steps over the AC coefficients of a block; false for a bad code.
inline bool SkipAc(BitReader& in, const HuffTable& ac) {
  for (int k = 1; k < 64;) {
    in.Need32();
    const uint32_t entry = ac.skip[in.Peek(kLookBits)];
    if (entry) {
      k += (entry >> 8) & 0xff;
      int bits = entry & 0xff;
      if (k < 64) {  // else the second belongs to the next block
        bits += (entry >> 16) & 0xff;
        k += entry >> 24;
      }
      in.Skip(bits);
      continue;
    }
    const int symbol = DecodeSymbol(in, ac);
    if (symbol < 0) return false;
    in.Skip(symbol & 15);
    k += AcAdvance(symbol);
  }
  return true;
}
