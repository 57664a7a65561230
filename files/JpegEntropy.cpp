#include "files/JpegEntropy.h"

bool BuildHuffTable(const uint8_t* counts, const uint8_t* values, int valueCount, HuffTable& t) {
  t.fast.fill(0);
  t.skip.fill(0);
  std::copy(values, values + valueCount, t.symbols.begin());
  t.symbolCount = valueCount;
  t.dcUsable = std::all_of(values, values + valueCount, [](uint8_t v) { return v <= 15; });
  int32_t code = 0;
  int index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = counts[length - 1];
    // The codes of this length must fit in it, and none may be all ones.
    if (code + count >= (int32_t{1} << length)) return false;
    t.valOffset[length] = index - code;
    for (int i = 0; i < count; ++i, ++index, ++code) {
      if (length > kLookBits) continue;
      const int symbol = values[index];
      const int whole = length + (symbol & 15);
      const int shift = kLookBits - length;
      for (int32_t look = code << shift; look < (code + 1) << shift; ++look) {
        t.fast[look] = static_cast<uint16_t>(length << 8 | symbol);
        if (whole <= kLookBits) t.skip[look] = static_cast<uint32_t>(whole | AcAdvance(symbol) << 8);
      }
    }
    t.maxCode[length] = count ? code - 1 : -1;
    code <<= 1;
  }
  for (uint32_t look = 0; look < t.skip.size(); ++look) {
    const uint32_t first = t.skip[look];
    const int used = first & 0xff;
    if (!first || (first >> 8) == 64) continue;
    // The bits after the first coefficient, with zeros where the look-up ends:
    // the second counts only when it ends before them.
    const uint32_t second = t.skip[(look << used) & (t.skip.size() - 1)] & 0xffff;
    if (second && (second & 0xff) + used <= kLookBits) t.skip[look] = first | second << 16;
  }
  t.defined = true;
  return true;
}
