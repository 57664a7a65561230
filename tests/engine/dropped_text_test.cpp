// What a text dropped on the drop window becomes: the picture-or-page
// decision, the two image-search result links, and the refusals.
#include <gtest/gtest.h>

#include <string>

#include "core/BuildSettings.h"
#include "core/Messages.h"
#include "core/PictureTask.h"
#include "engine/DroppedText.h"
#include "engine/PageQueue.h"
#include "support/MessageRecorder.h"

using namespace std::string_literals;

namespace {

const std::string kGoogleImages = std::string("http://") + SEARCH_GOOGLE_IMAGE_HOST;
const std::string kGoogleWeb = std::string("http://") + SEARCH_GOOGLE_WEB_HOST;
const std::string kBaidu = std::string("http://") + SEARCH_BAIDU_IMAGE_HOST;

struct Expected {
  DroppedLink::Kind kind;
  bool confirm;
  std::string url;
  int height = 0;
  int width = 0;
  int sizeKB = 0;
};

void ExpectLink(const std::string& text, bool showWin, const Expected& e, bool modern = false) {
  const DroppedLink link = DecodeDroppedText(text, showWin, modern);
  const std::string at = "'" + text + "' with the setting " + (showWin ? "on" : "off") +
                         (modern ? ", today's formats" : ", the original formats");
  EXPECT_EQ(link.kind, e.kind) << at;
  if (e.kind == DroppedLink::NOTHING) return;
  EXPECT_EQ(link.confirm, e.confirm) << at;
  EXPECT_EQ(link.url, e.url) << at;
  EXPECT_EQ(link.height, e.height) << at;
  EXPECT_EQ(link.width, e.width) << at;
  EXPECT_EQ(link.sizeKB, e.sizeKB) << at;
}

std::string Google(const std::string& rest) { return kGoogleImages + "/imgres?" + rest; }

}  // namespace

TEST(DecodeDroppedText, PictureOrPageWithTheSettingOffAndOn) {
  constexpr auto PICTURE = DroppedLink::PICTURE;
  constexpr auto PAGE = DroppedLink::PAGE;
  struct Case {
    std::string text;
    DroppedLink::Kind original;  // ModernPictures=0
    DroppedLink::Kind todays;    // ModernPictures=1
  };
  const Case cases[] = {
      {"http://pics.example/cat.jpg", PICTURE, PICTURE},
      {"http://pics.example/a/b.JPEG?x=1", PICTURE, PICTURE},
      {"http://pics.example/show.jpg.html", PICTURE, PICTURE},  // a substring test on the object
      {"http://pics.example/get?f=x.gif", PICTURE, PICTURE},    // the query is part of the object
      {"http://pics.example/gallery.html", PAGE, PAGE},
      {"http://pics.example/cat.Jpg", PAGE, PICTURE},  // case-sensitive at first
      {"http://pics.example/cat.png", PAGE, PICTURE},
      {"http://pics.example/cat.WEBP?w=640", PAGE, PICTURE},
      {"https://pics.example/cat.avif", PAGE, PICTURE},
      {"http://pics.example/logo.Svg", PAGE, PICTURE},
      {"http://pics.example/cat.jfif#top", PAGE, PICTURE},
      {"http://pics.example/favicon.ICO", PAGE, PICTURE},
      {"http://pics.example/a.icon", PAGE, PAGE},           // an extension ends a name
      {"http://pics.example/a.pngx.html", PAGE, PAGE},
      {"http://pics.example/page#a.png", PAGE, PAGE},       // the fragment is no server's business
      {"http://png.example/", PAGE, PAGE},                  // nor is the host a name
      {"http://cat.jpg.example/", PAGE, PAGE},  // only the object counts, not the host
      {"http://pics.example", PAGE, PAGE},
  };
  for (const Case& c : cases) {
    for (const bool modern : {false, true}) {
      const DroppedLink::Kind kind = modern ? c.todays : c.original;
      ExpectLink(c.text, false, {kind, false, c.text}, modern);
      ExpectLink(c.text, true, {kind, true, c.text}, modern);
    }
  }
}

TEST(DecodeDroppedText, GoogleResultLinks) {
  const std::string picture = "http://pics.example/cat.jpg";
  const std::string full = "imgurl=" + picture + "&imgrefurl=http://pics.example/&h=480&w=640&sz=56&tbnid=Q&start=1";
  struct Case {
    std::string text;
    Expected off;
  };
  const Case cases[] = {
      // The design's example: every value followed by further parameters.
      {Google(full), {DroppedLink::PICTURE, false, picture, 480, 640, 56}},
      {kGoogleWeb + "/imgres?" + full, {DroppedLink::PICTURE, false, picture, 480, 640, 56}},
      // The host may stand anywhere in the text.
      {"see " + Google(full), {DroppedLink::PICTURE, false, picture, 480, 640, 56}},
      // Over https too, in any letter case of the scheme, and for an https picture.
      {std::string("https://") + SEARCH_GOOGLE_IMAGE_HOST + "/imgres?" + full,
       {DroppedLink::PICTURE, false, picture, 480, 640, 56}},
      {std::string("see https://x.example/ then HTTPS://") + SEARCH_GOOGLE_WEB_HOST + "/imgres?" + full,
       {DroppedLink::PICTURE, false, picture, 480, 640, 56}},
      {Google("imgurl=https://pics.example/cat.jpg&h=1&w=2&sz=3&x"),
       {DroppedLink::PICTURE, false, "https://pics.example/cat.jpg", 1, 2, 3}},
      // Only in the order height, width, size: w before h gives zeros for all three.
      {Google("imgurl=" + picture + "&w=640&h=480&sz=56&x"), {DroppedLink::PICTURE, false, picture}},
      // A missing end marker leaves that value and the ones after it at 0.
      {Google("imgurl=" + picture + "&h=480&w=640&tbnid=Q"), {DroppedLink::PICTURE, false, picture, 480}},
      {Google("imgurl=" + picture + "&h=480&w=640&sz=56"), {DroppedLink::PICTURE, false, picture, 480, 640}},
      {Google("imgurl=" + picture + "&tbnid=Q"), {DroppedLink::PICTURE, false, picture}},
      // Numbers: leading digits; more than 9 characters, or more than a 16-bit field holds, is "not announced".
      {Google("imgurl=" + picture + "&h=480px&w=1234567890&sz=32767&x"), {DroppedLink::PICTURE, false, picture, 480, 0, 32767}},
      {Google("imgurl=" + picture + "&h=32768&w=999999999&sz=abc&x"), {DroppedLink::PICTURE, false, picture, 0, 0, 0}},
      // A doubly escaped blank arrives singly escaped; "%252520" holds no "%2520" and stays.
      {Google("imgurl=http://pics.example/a%2520b%2520%2520c.jpg&h=1&w=2&sz=3&x"),
       {DroppedLink::PICTURE, false, "http://pics.example/a%20b%20%20c.jpg", 1, 2, 3}},
      {Google("imgurl=http://pics.example/a%252520b.jpg&x"),
       {DroppedLink::PICTURE, false, "http://pics.example/a%252520b.jpg"}},
      // From an https search page the address comes encoded as a whole: decoded once,
      // so a doubly escaped blank arrives singly escaped here too.
      {std::string("https://") + SEARCH_GOOGLE_IMAGE_HOST +
           "/imgres?imgurl=https%3A%2F%2Fpics.example%2Fa%2520b.jpg%3Fs%3D1&imgrefurl=https%3A%2F%2Fp.example%2F&h=1&w=2&sz=3&x",
       {DroppedLink::PICTURE, false, "https://pics.example/a%20b.jpg?s=1", 1, 2, 3}},
      {Google("imgurl=HTTP%3a%2f%2fpics.example%2Fc.jpg%zz&x"), {DroppedLink::PICTURE, false, "HTTP://pics.example/c.jpg%zz"}},
      // Encoded text that decodes to a line break, or to no web address, is no picture.
      {Google("imgurl=https%3A%2F%2Fpics.example%2Fa.jpg%0Ahttp%3A%2F%2Fo.example%2F&x"), {DroppedLink::NOTHING, false, ""}},
      {Google("imgurl=https%3A%2F%2F%2Fa.jpg&x"), {DroppedLink::NOTHING, false, ""}},
      // Without its parameter or the closing "&": nothing happens.
      {Google("q=cat&h=480&w=640&sz=56&x"), {DroppedLink::NOTHING, false, ""}},
      {Google("imgurl=" + picture), {DroppedLink::NOTHING, false, ""}},
      {Google("imgurl=&h=480"), {DroppedLink::NOTHING, false, ""}},
      // A Google search page itself is no page to grab.
      {kGoogleWeb + "/search?q=cats", {DroppedLink::NOTHING, false, ""}},
  };
  for (const Case& c : cases) {
    ExpectLink(c.text, false, c.off);
    // With the setting on the same picture goes to the dialog for confirmation.
    Expected on = c.off;
    on.confirm = c.off.kind != DroppedLink::NOTHING;
    ExpectLink(c.text, true, on);
  }
}

TEST(DecodeDroppedText, BaiduResultLinksAreNeverConfirmedNorDecoded) {
  const std::string picture = "http://pics.example/a%2520b.jpg";
  const std::string text = kBaidu + "/i?ct=503316480&z=0&tn=baiduimagedetail&ir?u=" + picture + "&lm=-1";
  for (bool showWin : {false, true}) {
    ExpectLink(text, showWin, {DroppedLink::PICTURE, false, picture});
    ExpectLink(kBaidu + "/i?ct=1&ir?u=" + picture, showWin, {DroppedLink::NOTHING, false, ""});
    ExpectLink(kBaidu + "/i?ct=1&word=cat", showWin, {DroppedLink::NOTHING, false, ""});
  }
}

TEST(DecodeDroppedText, AddressesOfOtherSchemesAreLeftOut) {
  const std::string cases[] = {
      "javascript://x.example/%0Aalert(1).jpg",
      "ftp://pics.example/cat.jpg",
      "mailto://someone@example.org/page.html",
      "data://image/cat.gif",
      Google("imgurl=javascript:alert(1)//.jpg&h=1&w=2&sz=3&x"),
      Google("imgurl=data:image/jpeg;base64,/9j/4AAQ&h=1&w=2&sz=3&x"),
      Google("imgurl=javascript%3Aalert(1)&x"),
      Google("imgurl=pics.example/cat.jpg&x"),
      kBaidu + "/i?ir?u=mailto:someone@example.org&x",
      kBaidu + "/i?ir?u=tel:+4912345.jpg&x",
  };
  for (const std::string& text : cases)
    for (bool showWin : {false, true}) ExpectLink(text, showWin, {DroppedLink::NOTHING, false, ""});
  // Scheme names in any letter case are still web addresses.
  ExpectLink("HTTPS://pics.example/cat.jpg", false, {DroppedLink::PICTURE, false, "HTTPS://pics.example/cat.jpg"});
}

TEST(DecodeDroppedText, BadInputIsANoOpAndNeverCut) {
  const std::string longest = "http://pics.example/" + std::string(URL_MAX_LENGTH - 24, 'a') + ".jpg";
  ASSERT_EQ(longest.size(), URL_MAX_LENGTH);
  ExpectLink(longest, false, {DroppedLink::PICTURE, false, longest});
  // Within the field only once the doubled blanks are undone.
  const std::string escaped = "http://pics.example/" + std::string(URL_MAX_LENGTH - 24 - 3, 'a') + "%2520.jpg";
  ASSERT_GT(escaped.size(), URL_MAX_LENGTH);
  ExpectLink(Google("imgurl=" + escaped + "&x"), false,
             {DroppedLink::PICTURE, false, "http://pics.example/" + std::string(URL_MAX_LENGTH - 27, 'a') + "%20.jpg"});

  const std::string tooLong = "http://pics.example/" + std::string(URL_MAX_LENGTH - 23, 'a') + ".jpg";
  const std::string cases[] = {
      "",
      "cat.jpg",  // no scheme and host
      "hello world",
      tooLong,
      "http://pics.example/" + std::string(URL_MAX_LENGTH, 'p') + ".html",
      Google("imgurl=" + tooLong + "&h=1&w=2&sz=3&x"),
      kBaidu + "/i?ir?u=" + tooLong + "&x",
      "http://pics.example/cat.jpg\n",
      "http://pics.example/cat.jpg\r\nhttp://pics.example/dog.jpg",
      "http://pics.example/cat.jpg\0http://other.example/"s,
      "http://pics.example/c\0t.jpg"s,
      Google("imgurl=http://pics.example/cat.jpg&h=1\n&w=2&sz=3&x"),
      "http://pics.example/\tcat.jpg",
  };
  for (const std::string& text : cases)
    for (bool showWin : {false, true}) ExpectLink(text, showWin, {DroppedLink::NOTHING, false, ""});
}

TEST(PostDroppedLink, PictureToTheDispatcherPageToTheQueue) {
  g_PageQueue.clear();
  MessageRecorder mainWindow;

  ASSERT_TRUE(PostDroppedLink(DecodeDroppedText(Google("imgurl=http://pics.example/cat.jpg&h=480&w=640&sz=56&x"), false, false),
                              &mainWindow));
  ASSERT_TRUE(mainWindow.WaitFor(WM_PICTURE_FOUND));
  const RecordedMessage picture = mainWindow.Of(WM_PICTURE_FOUND)[0];
  EXPECT_EQ(picture.wParam, 0u) << "no keyword filter for what the user dropped";
  const auto* task = reinterpret_cast<const PictureTask*>(picture.lParam);
  EXPECT_EQ(task->Url(), "http://pics.example/cat.jpg");
  EXPECT_EQ(task->m_nHeight, 480);
  EXPECT_EQ(task->m_nWidth, 640);
  EXPECT_EQ(task->m_nSizeKB, 56);

  ASSERT_TRUE(PostDroppedLink(DecodeDroppedText("http://pics.example/gallery.html", false, false), &mainWindow));
  ASSERT_TRUE(mainWindow.WaitFor(WM_PAGE_QUEUE));
  const RecordedMessage page = mainWindow.Of(WM_PAGE_QUEUE)[0];
  EXPECT_EQ(page.wParam, 0u);
  EXPECT_EQ(page.lParam, 0);
  ASSERT_EQ(g_PageQueue.size(), 1u);
  EXPECT_EQ(g_PageQueue.front(), "http://pics.example/gallery.html");

  EXPECT_FALSE(PostDroppedLink(DecodeDroppedText("no address", false, false), &mainWindow));
  ProcessEventsUntil([] { return false; }, 50);
  EXPECT_EQ(mainWindow.messages.size(), 2u);
  g_PageQueue.clear();
}

TEST(TextOfDrag, PlainTextOrTheFirstEntryOfAUriListButNoFiles) {
  struct Case {
    std::optional<std::string> plain;
    std::optional<std::string> uris;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"http://a.example/x.jpg", std::nullopt, "http://a.example/x.jpg"},
      {"http://a.example/x.jpg", "http://a.example/x.jpg\r\n", "http://a.example/x.jpg"},
      // Plain text wins over the list when both are offered.
      {"typed text", "http://a.example/\r\n", "typed text"},
      {std::nullopt, "# dragged from a page\r\nhttp://a.example/x.jpg\r\nhttp://b.example/\r\n", "http://a.example/x.jpg"},
      {std::nullopt, "\r\nhttp://a.example/y.gif", "http://a.example/y.gif"},
      {std::nullopt, "http://a.example/z.jpg\n", "http://a.example/z.jpg"},
      // A file manager's drag: local files only, with or without a text beside them.
      {std::nullopt, "file:///home/u/cat.jpg\r\nfile:///home/u/dog.jpg\r\n", std::nullopt},
      {"/home/u/cat.jpg", "FILE:///home/u/cat.jpg\r\n", std::nullopt},
      // One address among the files is enough to take the drop.
      {std::nullopt, "file:///home/u/cat.jpg\r\nhttp://a.example/\r\n", "file:///home/u/cat.jpg"},
      {std::nullopt, "# nothing but a comment\r\n", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const auto got = TextOfDrag({c.plain, c.uris});
    EXPECT_EQ(got, c.expected) << c.plain.value_or("(none)") << " / " << c.uris.value_or("(none)");
  }
}
