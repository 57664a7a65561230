#include "net/ImgTag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

std::string Shown(const std::optional<std::string_view>& value) {
  return value ? "[" + std::string(*value) + "]" : "none";
}

TEST(ImgTag, LargestSrcsetCandidate) {
  struct Case {
    const char* srcset;
    const char* expected;  // null: no candidate
  } cases[] = {
      // The HTML standard's own examples.
      {"/uploads/150-marie-lloyd.jpeg 1.5x, /uploads/200-marie-lloyd.jpeg 2x", "/uploads/200-marie-lloyd.jpeg"},
      {"swing-200.jpg 200w, swing-400.jpg 400w, swing-800.jpg 800w, swing-1600.jpg 1600w", "swing-1600.jpg"},
      {"banner-HD.jpeg 2x, banner-phone.jpeg 100w, banner-phone-HD.jpeg 100w 2x", "banner-phone.jpeg"},
      // More of the kind pages use.
      {"pear-mobile.jpeg 720w, pear-tablet.jpeg 1280w, pear-desktop.jpeg 1920w", "pear-desktop.jpeg"},
      {"dog.jpg, dog-2x.jpg 2x", "dog-2x.jpg"},
      // Densities: none given is 1x; the first of equals.
      {"a.jpg", "a.jpg"},
      {"a.jpg 2x, b.jpg 2x", "a.jpg"},
      {"a.jpg, b.jpg", "a.jpg"},
      {"a.jpg 1x, b.jpg", "a.jpg"},
      {"a.jpg 0.5x, b.jpg", "b.jpg"},
      {"a.jpg 2.5x, b.jpg 2.25x", "a.jpg"},
      {"a.jpg 1e1x, b.jpg 9x", "a.jpg"},
      {"a.jpg .5x, b.jpg 0.25x", "a.jpg"},
      // A width beats any density.
      {"a.jpg 3x, b.jpg 10w", "b.jpg"},
      {"a.jpg 100w, b.jpg 100w", "a.jpg"},
      {"  a.jpg 100w  ,  b.jpg 300w , c.jpg 200w ", "b.jpg"},
      {"a.jpg 100w 50h, b.jpg 60w", "a.jpg"},
      // Commas: a comma ending the address separates; one inside it stays.
      {"a.jpg 1x,b.jpg 2x", "b.jpg"},
      {"a.jpg,b.jpg 2x", "a.jpg,b.jpg"},
      {"a.jpg,,, b.jpg 2x", "b.jpg"},
      {",,, a.jpg 1x,,, b.jpg 2x,,", "b.jpg"},
      {"pic.php?s=1,2 3x, b.jpg 2x", "pic.php?s=1,2"},
      // Bad descriptors drop their candidate.
      {"a.jpg 0w, b.jpg 1x", "b.jpg"},
      {"a.jpg -1x, b.jpg 0.5x", "b.jpg"},
      {"a.jpg 1.x, b.jpg 1x", "b.jpg"},
      {"a.jpg +2x, b.jpg 1x", "b.jpg"},
      {"a.jpg 2X", nullptr},
      {"a.jpg 100W", nullptr},
      {"a.jpg 1x 2x", nullptr},
      {"a.jpg 100w 2x", nullptr},
      {"a.jpg 100h, b.jpg", "b.jpg"},
      {"a.jpg 2x 100h, b.jpg", "b.jpg"},
      {"a.jpg big, b.jpg", "b.jpg"},
      // Parentheses keep their commas inside one descriptor.
      {"a.jpg (foo, bar) 2x, b.jpg 3x", "b.jpg"},
      {"a.jpg 5x (never closed, b.jpg 9x", nullptr},
      // data: candidates are left out.
      {"data:image/gif;base64,R0lGODlhAQABAAAAACw= 1x, real.jpg 1x", "real.jpg"},
      {"data:image/gif;base64,AAAA 4x, DATA:x 9x, small.jpg 1x", "small.jpg"},
      {"data:image/gif;base64,AAAA 2x", nullptr},
      {"", nullptr},
      {" , ,", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(LargestSrcsetCandidate(c.srcset)), c.expected ? "[" + std::string(c.expected) + "]" : "none")
        << c.srcset;
}

TEST(ImgTag, ModernPictureValue) {
  struct Case {
    const char* tag;
    const char* expected;  // null: the src rule decides
  } cases[] = {
      {"<img src=\"s.jpg\" srcset=\"a.jpg 1x, b.jpg 2x\">", "b.jpg"},
      // Attribute names in any case, after "/" or directly after a quoted value.
      {"<img SrcSet='a.jpg 300w,b.jpg 200w'>", "a.jpg"},
      {"<img/srcset=a.jpg>", "a.jpg"},
      {"<img src=\"x\"srcset=\"b.jpg\">", "b.jpg"},
      {"<IMG\nalt=x\tSRCSET = \"c.jpg 2x\" >", "c.jpg"},
      {"<image srcset=i.jpg>", "i.jpg"},
      // The first attribute of a name counts.
      {"<img srcset=\"a.jpg 2x\" srcset=\"b.jpg 3x\">", "a.jpg"},
      {"<img data-src=\"\" data-src=\"second.jpg\">", nullptr},
      // srcset first, then data-srcset, the first with a candidate left.
      {"<img data-srcset=\"d.jpg 2x\" srcset=\"data:image/gif;base64,xx 1x\">", "d.jpg"},
      {"<img data-srcset=\"d.jpg 2x\" srcset=\"s.jpg 1x\">", "s.jpg"},
      {"<img srcset=\"a.jpg 2X\" data-src=lazy.jpg>", "lazy.jpg"},
      // Then data-src, data-lazy-src, data-original: trimmed, not empty, not data:.
      {"<img data-src=\"  lazy.jpg\n\" src=\"placeholder.gif\">", "lazy.jpg"},
      {"<img data-src=\"\" data-lazy-src=\"l.jpg\">", "l.jpg"},
      {"<img data-src=\"   \" data-lazy-src=\"l.jpg\">", "l.jpg"},
      {"<img data-src=\"Data:image/png;base64,xx\" data-original=\"o.jpg\">", "o.jpg"},
      {"<img data-original=\"o.jpg\" data-lazy-src=\"l.jpg\" data-src=\"s.jpg\">", "s.jpg"},
      {"<img data-src=unq.jpg>", "unq.jpg"},
      {"<img data-src='p.jpg?a=1&amp;b=2'>", "p.jpg?a=1&amp;b=2"},
      // Nothing of the kind: the src rule decides.
      {"<img src=a.jpg>", nullptr},
      {"<img title=\"srcset=x.jpg data-src=y.jpg\" src=s.jpg>", nullptr},
      {"<img xsrcset=\"x.jpg\" data-srcx=y.jpg>", nullptr},
      {"<img srcset>", nullptr},
      {"<img srcset=\"\" data-src>", nullptr},
      {"<img data-src=\"data:image/gif;base64,R0lGOD\">", nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Shown(ModernPictureValue(c.tag)), c.expected ? "[" + std::string(c.expected) + "]" : "none") << c.tag;
}

TEST(ImgTag, TagAttribute) {
  EXPECT_EQ(Shown(TagAttribute("<img a=1 b = '2' c d=\"4\">", "c")), "[]");
  EXPECT_EQ(Shown(TagAttribute("<img a=1 b = '2' c d=\"4\">", "b")), "[2]");
  EXPECT_EQ(Shown(TagAttribute("<img a=1 b = '2' c d=\"4\">", "d")), "[4]");
  EXPECT_EQ(Shown(TagAttribute("<img a=1 b = '2' c d=\"4\">", "e")), "none");
  // A value left open by the tag's end runs to that end.
  EXPECT_EQ(Shown(TagAttribute("<img a=\"open>", "a")), "[open]");
  // The tag's own name is no attribute.
  EXPECT_EQ(Shown(TagAttribute("<img>", "img")), "none");
}

TEST(ImgTag, KindOfValue) {
  struct Case {
    const char* value;
    ValueKind kind;
  } cases[] = {
      {"http://h/a.jpg", ValueKind::Absolute},
      {"HTTP://H/A.JPG", ValueKind::Absolute},
      {"HtTpS://h/a.jpg", ValueKind::Absolute},
      {"Http://h/a.jpg", ValueKind::Absolute},
      {"http:a.jpg", ValueKind::Relative},
      {"javascript:void(0)", ValueKind::OtherScheme},
      {"JavaScript:alert(1)", ValueKind::OtherScheme},
      {"mailto:a@b.example", ValueKind::OtherScheme},
      {"data:image/gif;base64,R0lG", ValueKind::OtherScheme},
      {"tel:+4912345", ValueKind::OtherScheme},
      {"ftp://h/a.jpg", ValueKind::OtherScheme},
      {"a.jpg", ValueKind::Relative},
      {"/a.jpg", ValueKind::Relative},
      {"//cdn/a.jpg", ValueKind::Relative},
      {"/go?u=http://x/a.jpg", ValueKind::Relative},
      {"res/300/http://x/a.jpg", ValueKind::Relative},
      {"img.php?u=https://x/a.jpg", ValueKind::Relative},
      {"a.jpg?t=12:30", ValueKind::Relative},
      {"1x:2.jpg", ValueKind::Relative},
      {"", ValueKind::Relative},
  };
  for (const Case& c : cases) EXPECT_EQ(KindOfValue(c.value), c.kind) << c.value;
}

}  // namespace
