#include <gtest/gtest.h>

#include "engine/AddressRules.h"

struct TextCase {
  const char* input;
  const char* expected;
};

TEST(DecodeEntities, ReplacesNamedThenOnlyTheFirstNumericReference) {
  const TextCase cases[] = {
      {"a&amp;b.jpg", "a&b.jpg"},
      {"x&#65;y.jpg", "xAy.jpg"},
      {"x&#65;y&#66;.jpg", "xAy&#66;.jpg"},        // only the first numeric reference
      {"x&#65;y&#65;.jpg", "xAyA.jpg"},            // every occurrence of that one sequence
      {"&#65;abc", "&#65;abc"},                    // at the very first position: left alone
      {"a;b&#65;c", "a;b&#65;c"},                  // the first ";" comes before the "&#"
      {"a&#;b", "a&#;b"},                          // nothing between "&#" and ";"
      {"a&#0;b", "a&#0;b"},                        // zero is not decoded
      {"a&#-5;b", "a&#-5;b"},                      // nor a negative number
      {"a&#256;b", "ab"},                          // low eight bits zero: removed
      {"a&#321;b", "aAb"},                         // low eight bits of 321 are 65
      {"a&# 66;b", "aBb"},                         // leading blanks skipped
      {"a&#65x;b", "aAb"},                         // digits end the number, the whole span goes
      {"a&#1234567;b", "a&#1234567;b"},            // a span longer than nine characters stays
      {"a&amp;lt;b", "a&lt;b"},                    // "&lt;" is replaced before "&amp;"
      {"&quot;q&gt;&lt;", "\"q><"},
      {"plain.jpg", "plain.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeEntities(c.input), c.expected) << c.input;
}

TEST(MakeLocalFileName, NameNumberAndExtensionFromTheLastSegment) {
  const TextCase cases[] = {
      {"http://h/photo.jpg", "photo_1007.jpg"},
      {"http://h/img.php?id=3", "img_1007.php"},
      {"http://h/a.b.jpg", "a_1007.b.jpg"},
      {"http://h/dir/", "_1007"},
      {"http://h/pic", "pic_1007"},
      {"http://h/p?x=a.b", "p?x=a_1007.b"},
      {"http://h/p.jpg?size=2", "p_1007.jpg"},
      {"noslash.jpg", "noslash_1007.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakeLocalFileName(c.input, 1007).Whole(), c.expected) << c.input;
}

TEST(MakeLocalFileName, DrawMatchesTheRuntimeGeneratorSeededWithTheTime) {
  EXPECT_EQ(FirstDrawAfterSeed(1), 41);
  EXPECT_EQ(FirstDrawAfterSeed(0), 38);
  for (std::time_t t : {std::time_t{12345}, std::time_t{1700000000}, std::time_t{2000000000}}) {
    const int n = FirstDrawAfterSeed(t);
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 32767);
  }
}

// Where the design's rule cannot give a usable name (its first "." deep in a
// query), the segment is all name; the modern rule also turns the bytes
// common file systems refuse into "_".
TEST(MakeLocalFileName, MendedWhereTheExtensionIsNoneAndModernWithoutRefusedBytes) {
  const std::string pixel = "http://h/s?name=news.page." + std::string(300, 'x');
  const std::string longExtension = "s?name=news.page." + std::string(300, 'x');
  struct Case {
    std::string url;
    bool modern;
    std::string name, extension;
  };
  const Case cases[] = {
      {pixel, false, longExtension, ""},
      {pixel, true, "s_name=news.page." + std::string(300, 'x'), ""},
      // The longest extension kept is 95 bytes, as ever.
      {"http://h/p." + std::string(94, 'e'), false, "p", "." + std::string(94, 'e')},
      {"http://h/p." + std::string(95, 'e'), false, "p." + std::string(95, 'e'), ""},
      {"http://h/p?x=a.b", false, "p?x=a", ".b"},
      {"http://h/p?x=a.b", true, "p_x=a", ".b"},
      {"http://h/a:b*c\"<d>|e\\f\x01\x7f.jpg", true, "a_b_c__d__e_f__", ".jpg"},
      {"http://h/a:b*c.jp*g?q", true, "a_b_c", ".jp_g"},
      {"http://h/caf\xC3\xA9 au lait.png", true, "caf\xC3\xA9 au lait", ".png"},
  };
  for (const auto& c : cases) {
    const LocalFileName name = MakeLocalFileName(c.url, 1007, c.modern);
    EXPECT_EQ(name.name, c.name) << c.url;
    EXPECT_EQ(name.extension, c.extension) << c.url;
    EXPECT_EQ(name.number, 1007);
  }
}

TEST(LocalFileName, KnowsThePictureExtensionsByTheirLastPart) {
  const struct {
    const char* extension;
    bool known;
  } cases[] = {{".jpg", true},  {".JPEG", true}, {".b.png", true}, {".gif", true}, {".webp", true},
               {".avif", true}, {".svg", true},  {".bmp", true},   {".ico", true}, {".php", false},
               {".jpg.php", false}, {"", false}, {".", false},     {".jpgx", false}, {".JFIF", true}};
  for (const auto& c : cases) EXPECT_EQ((LocalFileName{"n", 1, c.extension}.HasPictureExtension()), c.known) << c.extension;
}

TEST(JoinOutputPath, OneSlashBetweenFolderAndName) {
  const LocalFileName name{"photo", 7, ".jpg"};
  EXPECT_EQ(JoinOutputPath("/out", name, 259), "/out/photo_7.jpg");
  EXPECT_EQ(JoinOutputPath("/out/", name, 259), "/out/photo_7.jpg");
  EXPECT_EQ(JoinOutputPath("", name, 259), "/photo_7.jpg");
}

// A taken name moves the number on; a name without a number gets one.
TEST(JoinOutputPath, StepsMoveTheNumberOn) {
  EXPECT_EQ(JoinOutputPath("/out", LocalFileName{"photo", 7, ".jpg"}, 259, 3), "/out/photo_10.jpg");
  EXPECT_EQ(JoinOutputPath("/out", LocalFileName{"photo", -1, ".jpg"}, 259), "/out/photo.jpg");
  EXPECT_EQ(JoinOutputPath("/out", LocalFileName{"photo", -1, ".jpg"}, 259, 2), "/out/photo_2.jpg");
}

TEST(JoinOutputPath, ShortensTheNameButNeverTheNumber) {
  const std::string folder = "/" + std::string(240, 'f');
  const LocalFileName name{std::string(40, 'n'), 1234, ".jpeg"};
  const std::string path = JoinOutputPath(folder, name, 259);
  EXPECT_EQ(path.size(), 259u);
  EXPECT_EQ(path.substr(path.size() - 10), "_1234.jpeg");
  EXPECT_EQ(path.substr(0, folder.size() + 1), folder + "/");

  // No room for the extension: it is cut as part of the name, the number stays.
  EXPECT_EQ(JoinOutputPath("/" + std::string(250, 'f'), name, 259), "/" + std::string(250, 'f') + "/nn_1234");
  EXPECT_EQ(JoinOutputPath("/" + std::string(252, 'f'), name, 259), "/" + std::string(252, 'f') + "/_1234");
  // No room even for the number: no name at all.
  EXPECT_EQ(JoinOutputPath("/" + std::string(253, 'f'), name, 259), "");
  // Three bytes of room for the name: a two-byte character is not split.
  const LocalFileName wide{"\xC3\xA9\xC3\xA9\xC3\xA9", 1, ".jpg"};
  const std::string cut = JoinOutputPath("/" + std::string(248, 'f'), wide, 259);
  EXPECT_EQ(cut, "/" + std::string(248, 'f') + "/\xC3\xA9" + "_1.jpg");
  // A name of hundreds of bytes is cut to the file system's 255 per name and the 259 per path.
  const LocalFileName pixel{std::string(600, 'x'), 1, ""};
  EXPECT_EQ(JoinOutputPath("/out", pixel, 259), "/out/" + std::string(252, 'x') + "_1");
  EXPECT_EQ(JoinOutputPath("/out", pixel, 1000), "/out/" + std::string(253, 'x') + "_1");
}

TEST(PageFolderName, HostAndPathInBytesEveryFileSystemTakes) {
  const TextCase cases[] = {
      {"http://example.com/gallery/cats.html", "example.com_gallery_cats.html"},
      {"https://example.com/gallery/cats.html?page=2#top", "example.com_gallery_cats.html"},
      {"http://example.com:8080/", "example.com_8080"},
      {"http://h/a//b?/c", "h_a_b"},
      {"http://h/caf\xC3\xA9 *?", "h_caf"},
      {"http://.../", "page"},
      {"http://h/a./", "h_a"},
      {"http://../..", "page"},
      {"..", "page"},
      {"", "page"},
  };
  for (const auto& c : cases) EXPECT_EQ(PageFolderName(c.input), c.expected) << c.input;
  EXPECT_EQ(PageFolderName("http://h/" + std::string(300, 'p')), "h_" + std::string(98, 'p'));
  // Cut where a dot stood: no final dot.
  EXPECT_EQ(PageFolderName("http://h/" + std::string(97, 'p') + "..x"), "h_" + std::string(97, 'p'));
}

TEST(AddHttpPrefix, PrefixesUnlessAnExactPlainOrAnySecureSchemeIsThere) {
  const TextCase cases[] = {
      {"host/p.jpg", "http://host/p.jpg"},
      {"http://host/p.jpg", "http://host/p.jpg"},
      {"HTTP://host/p.jpg", "HTTP://host/p.jpg"},
      {"Http://host/p.jpg", "http://Http://host/p.jpg"},
      {"go.to/?u=http://x", "go.to/?u=http://x"},
      {"https://host/p.jpg", "https://host/p.jpg"},
      {"HTTPS://host/p.jpg", "HTTPS://host/p.jpg"},
      {"hTTpS://host/p.jpg", "hTTpS://host/p.jpg"},
      {"go.to/?u=https://x", "go.to/?u=https://x"},
      {"https:/host/p.jpg", "http://https:/host/p.jpg"},
  };
  for (const auto& c : cases) {
    std::string url = c.input;
    EXPECT_TRUE(AddHttpPrefix(url, 159));
    EXPECT_EQ(url, c.expected);
  }
  std::string fits(152, 'a');
  EXPECT_TRUE(AddHttpPrefix(fits, 159));
  EXPECT_EQ(fits.size(), 159u);
  std::string tooLong(153, 'a');
  EXPECT_FALSE(AddHttpPrefix(tooLong, 159));
  EXPECT_EQ(tooLong, std::string(153, 'a'));
}

TEST(PassesKeywordFilter, FirstOccurrenceMustBeginAfterTheFirstCharacter) {
  struct Case {
    std::vector<std::string> include, exclude;
    const char* url;
    bool passes;
  };
  const Case cases[] = {
      {{}, {}, "http://h/a.jpg", true},
      {{"cat"}, {}, "http://h/cats/1.jpg", true},
      {{"CAT"}, {}, "http://h/cats/1.jpg", true},
      {{"dog"}, {}, "http://h/cats/1.jpg", false},
      {{"dog", "cat"}, {}, "http://h/cats/1.jpg", true},
      {{"http"}, {}, "http://h/http/1.jpg", false},  // first occurrence at position 0
      {{""}, {}, "http://h/a.jpg", false},           // an empty keyword never matches
      {{}, {"ads"}, "http://h/ads/1.jpg", false},
      {{}, {"ADS"}, "http://h/ads/1.jpg", false},
      {{}, {"http"}, "http://h/1.jpg", true},
      {{}, {""}, "http://h/1.jpg", true},
      {{"cat"}, {"small"}, "http://h/cats/small.jpg", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PassesKeywordFilter(c.url, c.include, c.exclude), c.passes) << c.url;
}
