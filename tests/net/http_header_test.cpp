/*
 * Tests fix how the HTTP response header readers behave: judging the status line, reading the
 * length field, finding the blank line that ends a header, deciding how the body ends and whether
 * the connection may be reused, spotting interim answers and reading chunk sizes. Most tests are
 * tables of inputs with expected results, looped with the input streamed into the failure message
 * so a failing row names itself. HeaderEndFinder and ResponseFraming keep state between Feed
 * calls, so their inputs are fed in pieces. The results must not depend on where the pieces are
 * cut.
 */
#include "net/HttpHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace {

// expected is the exact number CheckStatusLine returns; the table shows 2 for 200, 3 for 206, 11
// for 404 and 0 for anything else.
struct StatusCase {
  const char* header;
  int expected;
};

TEST(CheckStatusLine, AcceptsOnlyShortLinesWith200Or206) {
  // Only the text before the first line feed is searched, "200" is checked before other codes, and
  // text with no line feed at all is still read.
  const StatusCase cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n", 2},
      {"HTTP/1.1 206 Partial Content\r\n\r\n", 3},
      {"HTTP/1.1 404 Not Found\r\n\r\n", 11},
      {"HTTP/1.1 302 Found\r\nLocation: /200.jpg\r\n\r\n", 0},  // codes past the status line do not count
      {"HTTP/1.1 500 Internal Error\r\n\r\n", 0},
      {"HTTP/1.0 404 was 200\r\n", 2},                        // "200" is looked for first
      {"", 0},
      {"\nHTTP/1.1 200 OK\r\n", 0},                           // empty status line
      {"HTTP/1.1 200 OK", 2},                                  // header cut before its first line feed
  };
  for (const auto& c : cases) EXPECT_EQ(CheckStatusLine(c.header), c.expected) << c.header;
}

// A status line of the given length, carriage return included, padded after "200 OK".
std::string StatusLineOf(size_t length, const char* end = "\r\n") {
  std::string line = "HTTP/1.1 200 OK";
  // cr is 1 when end holds a carriage return, so the requested length counts it. For
  // StatusLineOf(30) the 15-character "HTTP/1.1 200 OK" gets 14 'x', then "\r" makes 30 and the
  // line feed lands at offset 30. length must be at least 15 plus cr.
  const size_t cr = std::string(end).find('\r') != std::string::npos ? 1 : 0;
  line.append(length - cr - line.size(), 'x');
  return line + end + "\r\n";
}

// With or without the carriage return, the accepted line has its line feed at offset 30 and the
// refused one at 31.
TEST(CheckStatusLine, RefusesStatusLinesOf31CharactersOrMore) {
  EXPECT_EQ(CheckStatusLine(StatusLineOf(30).c_str()), 2);
  EXPECT_EQ(CheckStatusLine(StatusLineOf(31).c_str()), 0);
  EXPECT_EQ(CheckStatusLine(StatusLineOf(30, "\n").c_str()), 2);
  EXPECT_EQ(CheckStatusLine(StatusLineOf(31, "\n").c_str()), 0);
}

struct LengthCase {
  const char* header;
  uint64_t expected;
};

TEST(ParseContentLength, ReadsTheFirstFieldWithinItsWindow) {
  // The first matching field wins, ':' or '=' may separate whichever comes first on that line, and
  // digits are read until the first non-digit. A missing line end, no digits, or a '-' give 0, and
  // values stay 64-bit.
  const LengthCase cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n", 1234},
      {"Content-Length:1234\n", 1234},
      {"Content-Length = 77\r\n", 77},
      {"Content-Length: a=5\r\n", 5},                           // "=" comes before ":"
      {"Content-Length: 5\r\nContent-Length: 9\r\n", 5},
      {"Content-Length: 5", 0},                                 // no line end
      {"Content-Length\r\n: 5\r\n", 0},                         // separator after the line end
      {"Content-Length:\r\n", 0},
      {"Content-Length: abc\r\n", 0},
      {"Content-Length: 12abc\r\n", 12},
      {"Content-Length: +7\r\n", 7},
      {"Content-Length: -5\r\n", 0},                            // negative: no length
      // An "=" on the next line must not hide this line's ":".
      {"Content-Length: 5\r\nVary: a=b\r\n", 5},
      // Beyond 32 bits the value stays whole instead of wrapping.
      {"Content-Length: 4294967295\r\n", 4294967295ull},
      {"Content-Length: 4294967306\r\n", 4294967306ull},
      {"Content-Length: 9999999999\r\n", 9999999999ull},
      {"Content-Length:12345678901234\r\n", 12345678901234ull},  // the longest value the window holds
  };
  for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.header), c.expected) << c.header;
}

TEST(ParseContentLength, TakesTheFieldNameAtALineStartInAnyCase) {
  // The name matches in any letter case but only at a line start and only as a whole name; blanks
  // may stand before the ':'.
  const LengthCase cases[] = {
      {"HTTP/1.1 200 OK\r\ncontent-length: 1234\r\n\r\n", 1234},
      {"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 77\r\n\r\n", 77},
      {"HTTP/1.1 200 OK\nConTent-lenGth:5\n\n", 5},
      // Another field holding the words comes first: the real one still counts.
      {"HTTP/1.1 200 OK\r\nX-Original-Content-Length: 99\r\nContent-Length: 5\r\n\r\n", 5},
      {"HTTP/1.1 200 OK\r\nX-Content-Length: 9\r\n\r\n", 0},
      {"HTTP/1.1 200 OK\r\nX-Note: Content-Length: 9\r\n\r\n", 0},  // not at a line start
      {"HTTP/1.1 200 OK\r\nContent-Lengths: 9\r\n\r\n", 0},         // a longer name
      {"HTTP/1.1 200 OK\r\nContent-Length-Range: 9\r\nContent-Length: 3\r\n\r\n", 3},
      {"HTTP/1.1 200 OK\r\nContent-Length : 8\r\n\r\n", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.header), c.expected) << c.header;
}

// "Content-Length:" followed by spaces and "1234" so that the line feed falls at lfPosition.
std::string LengthLineWithFeedAt(size_t lfPosition) {
  std::string line = "Content-Length:";
  // Pads with spaces so that name, padding and "1234" take lfPosition - 1 characters and the
  // carriage return comes next. For 30: 15 + 10 + 4 = 29, so '\r' is at 29 and '\n' at 30.
  // lfPosition must be at least 20.
  line.append(lfPosition - 1 - line.size() - 4, ' ');
  return line + "1234\r\n";
}

TEST(ParseContentLength, NeedsTheLineEndWithin31Characters) {
  // Guards the helper's arithmetic before its output is trusted as the boundary case.
  EXPECT_EQ(LengthLineWithFeedAt(30).find('\n'), 30u);
  EXPECT_EQ(ParseContentLength(LengthLineWithFeedAt(30).c_str()), 1234u);
  EXPECT_EQ(ParseContentLength(LengthLineWithFeedAt(31).c_str()), 0u);
}

TEST(ParseContentLength, LooksNoFurtherThanTheTextEnds) {
  // The window stops at the terminator even right after the separator.
  EXPECT_EQ(ParseContentLength("Content-Length:"), 0u);
  // A null header gives no length and no status match rather than a crash.
  EXPECT_EQ(ParseContentLength(nullptr), 0u);
  EXPECT_EQ(CheckStatusLine(nullptr), 0);
}

// How many bytes of the pieces, fed in order, the finder takes, and whether it
// saw the end.
std::pair<size_t, bool> FeedPieces(std::initializer_list<std::string> pieces) {
  HeaderEndFinder finder;
  size_t taken = 0;
  // Feed returns how many bytes it consumed, so the sum stops at the header's end even when later
  // pieces carry body bytes.
  for (const auto& p : pieces) taken += finder.Feed(p.data(), p.size());
  return {taken, finder.Done()};
}

TEST(HeaderEndFinder, StopsAfterTheEmptyLineAcrossPieces) {
  // 19 is the 15-character status line plus "\r\n\r\n"; "body" is not taken.
  EXPECT_EQ(FeedPieces({"HTTP/1.1 200 OK\r\n\r\nbody"}), std::make_pair(size_t{19}, true));
  EXPECT_EQ(FeedPieces({"HTTP/1.1 200 OK\n\nbody"}), std::make_pair(size_t{17}, true));
  EXPECT_EQ(FeedPieces({"HTTP/1.1 200 OK\r\n\r", "\nbody"}), std::make_pair(size_t{19}, true));
  EXPECT_EQ(FeedPieces({"HTTP/1.1 200 OK\r", "\n", "\r\n", "body"}), std::make_pair(size_t{19}, true));
  // A carriage return alone is not a character of the line.
  EXPECT_EQ(FeedPieces({"A\n\r\r\nB"}), std::make_pair(size_t{5}, true));
  // All 23 bytes are taken while waiting, because no empty line has arrived yet.
  EXPECT_EQ(FeedPieces({"HTTP/1.1 200 OK\r\nX: 1\r\n"}), std::make_pair(size_t{23}, false));
  // A line feed at the very start is already an empty line.
  EXPECT_EQ(FeedPieces({"\nrest"}), std::make_pair(size_t{1}, true));
}

TEST(ResponseFraming, BodyEndAndReuseByHttp11Rules) {
  using Body = ResponseFraming::Body;
  const struct Case {
    std::string header;
    Body body;
    uint64_t length;
    bool reuse;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 20480\r\n\r\n", Body::Length, 20480, true},
      {"HTTP/1.1 200 OK\r\ncontent-length:7\r\nConnection: keep-alive\r\n\r\n", Body::Length, 7, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", Body::Chunked, 0, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\nContent-Length: 9\r\n\r\n", Body::Chunked, 9, true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, gzip\r\n\r\n", Body::UntilClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 12a\r\n\r\n", Body::UntilClose, 0, false},
      {"HTTP/1.1 200 OK\r\nContent-Length = 5\r\n\r\n", Body::UntilClose, 0, false},
      {"HTTP/1.1 200 OK\r\n\r\n", Body::UntilClose, 0, false},
      {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", Body::Length, 3, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: Keep-Alive, close\r\n\r\n", Body::Length, 3, false},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: " + std::string(300, 'x') + "\r\n\r\n", Body::Length,
       3, false},
      {"HTTP/1.1 200 OK\r\nX-" + std::string(3000, 'f') + ": 1\r\nContent-Length: 3\r\n\r\n", Body::Length, 3, true},
      // A field that comes more than once is one list: every line counts, empty members none.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\nX: 1\r\ntransfer-encoding: chunked\r\n\r\n", Body::Chunked, 0,
       true},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n", Body::UntilClose, 0, false},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked,\r\nTransfer-Encoding: \r\n\r\n", Body::Chunked, 0, true},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: keep-alive\r\nConnection: close\r\n\r\n", Body::Length, 3,
       false},
  };
  for (const Case& c : cases) {
    // Each header is fed byte by byte, in 7-byte pieces and whole, and all three must agree.
    for (size_t piece : {size_t{1}, size_t{7}, c.header.size()}) {
      ResponseFraming framing;
      for (size_t at = 0; at < c.header.size(); at += piece)
        framing.Feed(c.header.data() + at, std::min(piece, c.header.size() - at));
      EXPECT_EQ(framing.BodyEnd(), c.body) << c.header.substr(0, 80) << " in pieces of " << piece;
      if (c.body == Body::Length) {
        // Length is checked only for Body::Length, so the 9 beside a chunked coding goes
        // unchecked.
        EXPECT_EQ(framing.Length(), c.length) << c.header.substr(0, 80);
      }
      EXPECT_EQ(framing.AllowsReuse(), c.reuse) << c.header.substr(0, 80) << " in pieces of " << piece;
      EXPECT_FALSE(framing.Unreadable()) << c.header.substr(0, 80);
    }
  }
}

TEST(ResponseFraming, CodingsTooLongToReadLeaveTheBodyUnreadable) {
  const struct Case {
    std::string codings;  // the Transfer-Encoding lines
    bool unreadable;
  } cases[] = {
      {"Transfer-Encoding: " + std::string(240, 'x') + ", chunked\r\n", false},
      {"Transfer-Encoding: " + std::string(260, 'x') + ", chunked\r\n", true},
      {"Transfer-Encoding: " + std::string(200, 'x') + "\r\nTransfer-Encoding: " + std::string(60, 'y') + ", chunked\r\n",
       true},
      {"Transfer-Encoding: " + std::string(5000, ' ') + "chunked\r\n", false},  // blanks around a value are none of it
  };
  for (const Case& c : cases) {
    ResponseFraming framing;
    const std::string header = "HTTP/1.1 200 OK\r\n" + c.codings + "\r\n";
    framing.Feed(header.data(), header.size());
    EXPECT_EQ(framing.Unreadable(), c.unreadable) << c.codings.size();
    if (!c.unreadable) {
      EXPECT_EQ(framing.BodyEnd(), ResponseFraming::Body::Chunked) << c.codings.size();
    }
  }
}

TEST(IsInterimStatus, OnlyInformationalAnswersOtherThanASwitch) {
  const struct Case {
    const char* header;
    bool interim;
  } cases[] = {
      {"HTTP/1.1 100 Continue\r\n\r\n", true},
      {"HTTP/1.1 103 Early Hints\r\nLink: </a.css>\r\n\r\n", true},
      {"HTTP/1.0 102\r\n\r\n", true},
      {"HTTP/1.1 199\n\n", true},
      {"http/1.1 100 Continue\r\n\r\n", true},
      {"HTTP/1.1 101 Switching Protocols\r\n\r\n", false},
      {"HTTP/1.1 200 OK\r\n\r\n", false},
      {"HTTP/1.1 1000 Odd\r\n\r\n", false},
      {"HTTP/1.1 10 Short\r\n\r\n", false},
      {"HTTP/2 100\r\n\r\n", false},
      {"XTTP/1.1 100 Continue\r\n\r\n", false},
      {"HTTP/1.1 100", true},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsInterimStatus(c.header), c.interim) << c.header;
}

TEST(ParseChunkSize, ReadsHexadecimalNumbersWhateverZerosLeadThem) {
  const struct Case {
    std::string line;
    bool read;
    uint64_t size;
  } cases[] = {
      {"5", true, 5},
      {"a;name=value", true, 10},
      {"FF \t; ext", true, 255},
      {"0", true, 0},
      {std::string(40, '0'), true, 0},
      {std::string(40, '0') + "1a", true, 26},
      {"ffffffffffffffff", true, UINT64_MAX},
      {"0000ffffffffffffffff", true, UINT64_MAX},
      {"10000000000000000", false, 0},  // 2^64
      {"", false, 0},
      {";ext", false, 0},
      {"-5", false, 0},
      {"0x5", false, 0},
      {"5 5", false, 0},
  };
  for (const Case& c : cases) {
    // Starts from 12345 so that a successful read must really overwrite size; on failure size is
    // not checked.
    uint64_t size = 12345;
    EXPECT_EQ(ParseChunkSize(c.line, size), c.read) << c.line;
    if (c.read) {
      EXPECT_EQ(size, c.size) << c.line;
    }
  }
}

}  // namespace
