// The preview pane: where a picture goes, what the caption says, which banner
// shows where, and what its context menu offers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTimer>
#include <memory>

#include "settings/Settings.h"
#include "core/Category.h"
#include "resources/ResourceIds.h"
#include "support/CraftedJpeg.h"
#include "support/MessageRecorder.h"
#include "support/PictureFiles.h"
#include "support/TempProgramDir.h"
#include "ui/ImgView.h"
#include "ui/PictureLayout.h"
#include "ui/ResourceIcons.h"

// The scaling rules as one table, the worked examples among them.
TEST(PictureLayoutTest, ScalingRules) {
  struct Case {
    QRect area;
    int w, h;
    bool full;
    QRect drawn;
  };
  const Case cases[] = {
      // Fits: own size, centred; exactly fitting lands on the top-left corner.
      {{0, 0, 400, 300}, 400, 300, false, {0, 0, 400, 300}},
      {{10, 32, 400, 300}, 100, 50, false, {160, 157, 100, 50}},
      // Too wide only: scale 75, full width, centred vertically.
      {{0, 0, 300, 300}, 400, 300, false, {0, 38, 300, 225}},
      {{0, 0, 300, 300}, 1000, 200, false, {0, 120, 300, 60}},
      // Too tall only: full height, centred horizontally.
      {{0, 0, 400, 300}, 200, 600, false, {150, 0, 100, 300}},
      // Both: pw 50 < ph 66 goes by the width; a tie goes by the height.
      {{0, 0, 400, 400}, 800, 600, false, {0, 50, 400, 300}},
      {{0, 0, 300, 300}, 600, 600, false, {0, 0, 300, 300}},
      {{0, 0, 100, 100}, 333, 1000, false, {34, 0, 33, 100}},
      // Whole percentages: a picture over a hundred times too large has no size left.
      {{0, 0, 100, 100}, 60000000, 1, false, {}},
      {{0, 0, 100, 100}, 1, 60000000, false, {}},
      // Full view stretches over the whole area, however the proportions.
      {{0, 22, 400, 300}, 100, 50, true, {0, 22, 400, 300}},
      {{0, 22, 400, 300}, 4000, 10, true, {0, 22, 400, 300}},
      // A pane squeezed below its caption band has no picture area.
      {{0, 22, 400, -5}, 100, 50, false, {}},
      {{0, 22, 400, -5}, 100, 50, true, {}},
      {{0, 22, 0, 300}, 100, 50, false, {}},
  };
  for (const Case& c : cases) {
    const QRect drawn = PictureRect(c.area, c.w, c.h, c.full);
    if (c.drawn.isNull())
      EXPECT_TRUE(drawn.isEmpty()) << c.w << "x" << c.h;
    else
      EXPECT_EQ(drawn, c.drawn) << c.w << "x" << c.h << " in " << c.area.width() << "x" << c.area.height();
  }
}

TEST(PictureLayoutTest, BannerBoxIsCentredButNeverAboveOrLeftOfTheArea) {
  EXPECT_EQ(BannerBox(QRect(0, 22, 600, 400)), QRect(80, 162, 435, 120));
  EXPECT_EQ(BannerBox(QRect(1, 23, 600, 401)), QRect(81, 163, 435, 120));
  EXPECT_EQ(BannerBox(QRect(0, 22, 300, 100)), QRect(0, 22, 435, 120));
}

TEST(PictureLayoutTest, CaptionTexts) {
  EXPECT_EQ(CaptionText("", false, 0, 0), QString());
  EXPECT_EQ(CaptionText("/out/a_12.jpg", true, 640, 480), "  /out/a_12.jpg     640*480");
  EXPECT_EQ(CaptionText("/out/bad.jpg", false, 0, 0), "Cannot open the image: /out/bad.jpg");
  EXPECT_EQ(CaptionText("/out/%2%1 ü.gif", true, 3, 4), "  /out/%2%1 ü.gif     3*4");
}

namespace {

class ImgViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_nCategory = CAT_DOWNLOADED_TODAY;
    view.setFrameStyle(QFrame::Panel | QFrame::Sunken);  // as the splitter frames its panes
    view.resize(602, 424);  // a client area of 600 x 422 inside the pane's one-pixel edge
    view.show();
  }
  void TearDown() override { g_nCategory = CAT_DOWNLOAD; }

  // Asks the view for path and waits for its answer: whether the picture was loaded.
  bool Load(const std::string& path) {
    QSignalSpy ended(&view, &CImgView::loadEnded);
    if (!view.LoadPicture(path)) return false;
    if (!ended.wait(60000)) {
      ADD_FAILURE() << "no answer for " << path;
      return false;
    }
    EXPECT_EQ(ended.size(), 1);
    return ended.back().front().toBool();
  }
  // Waits until no decode of the view runs, those it dropped included.
  void WaitIdle() {
    QSignalSpy idle(&view, &CImgView::idle);
    if (!view.IsIdle()) {
      EXPECT_TRUE(idle.wait(60000));
    }
  }
  std::string Picture(const std::string& name, const QImage& image, const char* format = "JPG") {
    const std::string path = dir.File(name);
    EXPECT_TRUE(SavePicture(image, path, format));
    return path;
  }
  // What the view shows in rect, and what a banner drawn at rect's corner over the background looks like.
  QImage Shown(const QRect& rect) { return view.grab().toImage().copy(rect).convertToFormat(QImage::Format_RGB32); }
  QImage Banner(int number) {
    const QPixmap banner = ResourceBitmap(number);
    QImage expected(banner.size(), QImage::Format_RGB32);
    expected.fill(view.palette().color(QPalette::Base));
    QPainter(&expected).drawPixmap(0, 0, banner);
    return expected;
  }
  void ExpectBanner(int number, const std::string& what) {
    const QImage expected = Banner(number);
    const QRect box = BannerBox(view.PictureArea());
    // A pane smaller than the banner shows its top-left part.
    const QRect visible = QRect(box.topLeft(), expected.size()) & view.rect();
    EXPECT_EQ(Shown(visible), expected.copy(0, 0, visible.width(), visible.height())) << what;
  }

  TempProgramDir dir;
  CImgView view;
};

}  // namespace

TEST_F(ImgViewTest, PictureIsDecodedAtTheSizeItIsDrawnAndCaptionedWithItsOwn) {
  const QRect area = view.PictureArea();
  ASSERT_EQ(area, QRect(1, 23, 600, 400));
  struct Case {
    int w, h;
  };
  // The last is drawn at under an eighth of its size: read by libjpeg at an eighth, then scaled.
  for (const Case c : {Case{400, 300}, Case{1200, 600}, Case{500, 1600}, Case{5000, 2600}}) {
    const std::string path = Picture("p" + std::to_string(c.w) + ".jpg", SolidImage(c.w, c.h, Qt::red));
    ASSERT_TRUE(Load(path));
    const QRect drawn = PictureRect(area, c.w, c.h, false);
    EXPECT_EQ(view.GetPicturePath(), path);
    EXPECT_EQ(view.PictureSize(), QSize(c.w, c.h));
    EXPECT_EQ(view.DecodedPicture().size(), drawn.size()) << "never the whole picture when it is drawn smaller";
    EXPECT_EQ(view.Caption(), QString::fromStdString("  " + path + "     " + std::to_string(c.w) + "*" + std::to_string(c.h)));

    const QImage shown = Shown(view.rect());
    const auto near = [](QColor a, QColor b) { return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 24; };
    EXPECT_TRUE(near(shown.pixelColor(drawn.center()), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(drawn.topLeft() + QPoint(1, 1)), Qt::red));
    EXPECT_TRUE(near(shown.pixelColor(drawn.bottomRight() - QPoint(1, 1)), Qt::red));
    if (drawn.left() > area.left() + 1) {
      EXPECT_EQ(shown.pixelColor(drawn.left() - 1, drawn.center().y()), view.palette().color(QPalette::Base));
    }
  }
}

TEST_F(ImgViewTest, FullViewIsReadAtTheNextPaint) {
  const std::string path = Picture("wide.jpg", SolidImage(1200, 600, Qt::blue));
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(view.DecodedPicture().size(), QSize(600, 300));
  g_bFullShow = 1;  // as the Options dialog leaves it
  view.repaint();
  EXPECT_TRUE(ProcessEventsUntil([&] { return view.DecodedPicture().size() == QSize(600, 400); }));
  EXPECT_EQ(view.Caption(), QString::fromStdString("  " + path + "     1200*600"));
  // A resize decodes anew at the new size once the pane is still.
  g_bFullShow = 0;
  view.resize(302, 424);
  EXPECT_TRUE(ProcessEventsUntil([&] { return view.DecodedPicture().size() == QSize(300, 150); }));
}

TEST_F(ImgViewTest, MissingFileShowsFileNotFoundWithAnEmptyCaption) {
  ASSERT_TRUE(Load(Picture("a.jpg", SolidImage(40, 30, Qt::green))));
  EXPECT_FALSE(view.LoadPicture(dir.File("gone.jpg")));
  EXPECT_EQ(view.GetPicturePath(), "");
  EXPECT_FALSE(view.HasPicture());
  EXPECT_EQ(view.Caption(), QString());
  ExpectBanner(IDB_FILE_NOT_FOUND, "gone");
  EXPECT_FALSE(view.LoadPicture(""));
  ExpectBanner(IDB_FILE_NOT_FOUND, "empty path");
  // A small pane puts the box at the area's top-left corner.
  view.resize(302, 124);
  ExpectBanner(IDB_FILE_NOT_FOUND, "small pane");
  EXPECT_EQ(BannerBox(view.PictureArea()).topLeft(), QPoint(1, 23));
}

TEST_F(ImgViewTest, RejectedFilesKeepThePathAndShowTheSecondBanner) {
  const std::string jpeg = ReadFileBytes(Picture("good.jpg", SolidImage(64, 48, Qt::red)));
  // Drawn at under an eighth of its size: refused when read at an eighth too.
  const std::string large = ReadFileBytes(Picture("large.jpg", SolidImage(5000, 2600, Qt::red)));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"text.jpg", "<html>no picture here</html>"},
      {"empty.gif", ""},
      {"huge.jpg", JpegWithClaimedSize(jpeg, 30000, 30000)},
      {"forged.jpg", JpegWithClaimedSize(jpeg, 8000, 6000)},  // far too small a file for its size
      {"header-only.jpg", jpeg.substr(0, 30)},
      {"truncated.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)},
      {"large-truncated.jpg", large.substr(0, large.size() * 2 / 3)},
      {"no-end-marker.jpg", jpeg.substr(0, jpeg.size() - 2)},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFileBytes(path, c.bytes);
    EXPECT_FALSE(Load(path)) << c.name;
    EXPECT_EQ(view.GetPicturePath(), path);
    EXPECT_EQ(view.Caption(), QString::fromStdString("Cannot open the image: " + path));
    ExpectBanner(IDB_NOT_VALID_IMAGE, c.name);
  }
  // A 30000 x 30000 GIF screen is refused from its header as well.
  const std::string huge = dir.File("huge.gif");
  ASSERT_TRUE(WriteGif(huge, 30000, 30000, {Qt::black, Qt::white}, 0, {PatternFrame(4, 4, 2)}));
  EXPECT_FALSE(Load(huge));
  EXPECT_EQ(view.Caption(), QString::fromStdString("Cannot open the image: " + huge));
}

TEST_F(ImgViewTest, OutsideTheDownloadedViewsNoBannerAndThePathGoesAtThePaint) {
  const std::string path = dir.File("text.jpg");
  WriteFileBytes(path, "not a picture");
  EXPECT_FALSE(Load(path));
  g_nCategory = CAT_ERROR_TODAY;
  const QRect area = view.PictureArea();
  QImage empty(area.size(), QImage::Format_RGB32);
  empty.fill(view.palette().color(QPalette::Base));
  EXPECT_EQ(Shown(area), empty);
  EXPECT_EQ(view.GetPicturePath(), "");
  EXPECT_EQ(view.Caption(), QString());
}

TEST_F(ImgViewTest, ClearPictureDropsPictureAndPath) {
  ASSERT_TRUE(Load(Picture("a.png", SolidImage(40, 30, Qt::green), "PNG")));
  view.ClearPicture();
  EXPECT_FALSE(view.HasPicture());
  EXPECT_EQ(view.GetPicturePath(), "");
  EXPECT_TRUE(view.DecodedPicture().isNull());
}

TEST_F(ImgViewTest, ContextMenuHoldsTheSevenCommandsEnabledOnlyWithAPath) {
  struct Item {
    QString text;
    int id;       // the item's own number
    int command;  // the frame's command it sends
  };
  const std::vector<Item> items = {
      {"Open", ID_PICTURE_OPEN, ID_OPEN},
      {"Open folder", ID_PICTURE_OPEN_FOLDER, ID_OPEN_FOLDER},
      {"Save as...", ID_PICTURE_SAVE_AS, ID_SAVE_AS},
      {"Properties", ID_PICTURE_PROPERTIES, ID_PROPERTIES},
      {"Center", ID_PICTURE_CENTER, ID_WALLPAPER_CENTER},
      {"Tile", ID_PICTURE_TILE, ID_WALLPAPER_TILE},
      {"Fit to Screen", ID_PICTURE_FIT, ID_WALLPAPER_FIT},
  };
  const auto commands = [](QMenu* menu) {
    std::vector<QAction*> out;
    for (QAction* a : menu->actions()) {
      if (a->menu())
        for (QAction* sub : a->menu()->actions()) out.push_back(sub);
      else if (!a->isSeparator())
        out.push_back(a);
    }
    return out;
  };

  std::unique_ptr<QMenu> empty(view.CreateContextMenu());
  EXPECT_EQ(empty->title(), "Corvidane");
  ASSERT_EQ(empty->actions().size(), 6);  // two, a separator, two and the Wallpaper submenu
  EXPECT_TRUE(empty->actions()[2]->isSeparator());
  EXPECT_EQ(empty->actions()[5]->text(), "Wallpaper");
  for (QAction* a : commands(empty.get())) EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();

  const std::string path = dir.File("text.jpg");
  WriteFileBytes(path, "not a picture, but a path all the same");
  view.LoadPicture(path);  // the path is taken at once
  std::unique_ptr<QMenu> menu(view.CreateContextMenu());
  const std::vector<QAction*> actions = commands(menu.get());
  ASSERT_EQ(actions.size(), items.size());
  QSignalSpy sent(&view, &CImgView::commandRequested);
  for (size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(actions[i]->text(), items[i].text);
    EXPECT_EQ(actions[i]->data().toInt(), items[i].id);
    EXPECT_TRUE(actions[i]->isEnabled());
    actions[i]->trigger();
    ASSERT_EQ(sent.size(), static_cast<qsizetype>(i + 1));
    EXPECT_EQ(sent.back().front().toInt(), items[i].command) << items[i].text.toStdString();
  }
}

// Files made to break a reader: each gets an answer, and the pane shows it.
TEST_F(ImgViewTest, CraftedJpegsGetAnAnswer) {
  const std::string jpeg = ReadFileBytes(Picture("good.jpg", SolidImage(64, 48, Qt::red)));
  // 8000 x 6000, a restart every 65535 units and 65 000 restart markers: a grey picture, as libjpeg reads it.
  const std::string flood = dir.File("flood.jpg");
  WriteFileBytes(flood, JpegWithRestartFlood(jpeg, 8000, 6000, 65000));
  EXPECT_TRUE(Load(flood));
  EXPECT_EQ(view.Caption(), QString::fromStdString("  " + flood + "     8000*6000"));
  EXPECT_EQ(view.DecodedPicture().size(), PictureRect(view.PictureArea(), 8000, 6000, false).size());

  // 16 MiB of junk as the scan: read as damaged data, or refused; either way an answer.
  const std::string junk = dir.File("junk.jpg");
  WriteFileBytes(junk, JpegWithJunkScan(jpeg, 8000, 6000, 16 << 20));
  const bool junkLoaded = Load(junk);
  EXPECT_EQ(view.Caption(), junkLoaded ? QString::fromStdString("  " + junk + "     8000*6000")
                                       : QString::fromStdString("Cannot open the image: " + junk));

  // 4 MiB of fill bytes before the scan: the picture itself.
  const std::string filled = dir.File("filled.jpg");
  WriteFileBytes(filled, JpegWithFillBeforeScan(jpeg, 4 << 20));
  ASSERT_TRUE(Load(filled));
  EXPECT_EQ(view.PictureSize(), QSize(64, 48));
  const QColor centre = view.DecodedPicture().pixelColor(32, 24);
  EXPECT_GT(centre.red(), 230);
  EXPECT_LT(centre.green() + centre.blue(), 30);
}

TEST_F(ImgViewTest, TheNewestRequestWinsAndThePaneKeepsWhatItShowsMeanwhile) {
  const std::string first = Picture("first.png", SolidImage(40, 30, Qt::green), "PNG");
  ASSERT_TRUE(Load(first));
  const QString firstCaption = view.Caption();
  const std::string large = Picture("large.jpg", PatternImage(4000, 3000));
  const std::string small = Picture("small.jpg", SolidImage(64, 48, Qt::blue));

  QSignalSpy ended(&view, &CImgView::loadEnded);
  ASSERT_TRUE(view.LoadPicture(large));
  EXPECT_EQ(view.GetPicturePath(), large) << "the commands act on the newest path at once";
  EXPECT_EQ(view.Caption(), firstCaption) << "the pane shows what it showed until the decode ends";
  ASSERT_TRUE(view.LoadPicture(small));
  WaitIdle();
  ASSERT_EQ(ended.size(), 1) << "the large picture's decode was dropped";
  EXPECT_TRUE(ended.front().front().toBool());
  EXPECT_EQ(view.PictureSize(), QSize(64, 48));
  EXPECT_EQ(view.Caption(), QString::fromStdString("  " + small + "     64*48"));

  // A missing file and ClearPicture drop a decode under way too.
  for (const bool clear : {false, true}) {
    ended.clear();
    ASSERT_TRUE(view.LoadPicture(large));
    if (clear)
      view.ClearPicture();
    else
      EXPECT_FALSE(view.LoadPicture(dir.File("gone.jpg")));
    EXPECT_EQ(view.GetPicturePath(), "");
    EXPECT_FALSE(view.HasPicture());
    WaitIdle();
    EXPECT_TRUE(ended.empty()) << clear;
    EXPECT_FALSE(view.HasPicture());
    ExpectBanner(IDB_FILE_NOT_FOUND, clear ? "cleared" : "gone");
  }
}

// Today's formats, each told by its content whatever the name: WebP through
// Qt's image formats plugin, AVIF through libavif, with their transparency.
TEST_F(ImgViewTest, WebpAndAvifPicturesAreShownWhateverTheirName) {
  QImage translucent(300, 200, QImage::Format_ARGB32);
  translucent.fill(QColor(0, 0, 255, 0));
  QPainter(&translucent).fillRect(0, 0, 150, 200, QColor(220, 20, 60));
  const std::string webp = ReadFileBytes(Picture("p.webp", translucent, "WEBP"));
  const std::string avif = AvifOf(translucent);
  ASSERT_FALSE(avif.empty()) << "libavif has no encoder";
  const std::string big = ReadFileBytes(Picture("big.webp", SolidImage(1800, 1200, Qt::darkGreen), "WEBP"));
  struct Case {
    const char* name;
    const std::string* bytes;
    QSize size;
  };
  const Case cases[] = {
      {"p.webp", &webp, {300, 200}},   {"webp-named.jpg", &webp, {300, 200}}, {"p.avif", &avif, {300, 200}},
      {"avif-named.png", &avif, {300, 200}}, {"no-extension", &avif, {300, 200}}, {"big.webp", &big, {1800, 1200}},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFileBytes(path, *c.bytes);
    ASSERT_TRUE(Load(path)) << c.name;
    EXPECT_EQ(view.PictureSize(), c.size) << c.name;
    const QRect drawn = PictureRect(view.PictureArea(), c.size.width(), c.size.height(), false);
    EXPECT_EQ(view.DecodedPicture().size(), drawn.size()) << c.name;
    EXPECT_EQ(view.Caption(), QString::fromStdString("  " + path + "     " + std::to_string(c.size.width()) + "*" +
                                                     std::to_string(c.size.height())));
    if (c.bytes == &big) continue;
    // The left half red, the right half transparent: the pane's background shows through.
    const QImage shown = Shown(view.rect());
    const QColor left = shown.pixelColor(drawn.left() + 40, drawn.center().y());
    const QColor right = shown.pixelColor(drawn.right() - 40, drawn.center().y());
    EXPECT_TRUE(std::abs(left.red() - 220) + std::abs(left.green() - 20) + std::abs(left.blue() - 60) < 24)
        << c.name << " " << left.name().toStdString();
    EXPECT_EQ(right, view.palette().color(QPalette::Base)) << c.name;
  }
}

// SVG drawings are never read, whatever they are named: a drawing of many
// thousands of circles would hold the decode (and the program's end) for
// seconds, and a drawing cannot be stopped. Nor are formats the preview does
// not offer, though Qt could read them.
TEST_F(ImgViewTest, DrawingsAndOtherFormatsAreRefusedByTheirContent) {
  std::string bomb = "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='4000'>";
  for (int i = 0; i < 77287; ++i)
    bomb += "<circle cx='" + std::to_string(i % 4000) + "' cy='" + std::to_string(i / 20) + "' r='900' fill-opacity='0.5'/>";
  bomb += "</svg>";
  const std::string small = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' height='10'/></svg>";
  ASSERT_TRUE(SavePicture(PatternImage(20, 10), dir.File("p.ppm"), "PPM"));
  ASSERT_TRUE(SavePicture(PatternImage(20, 10), dir.File("p.tif"), "TIFF"));
  ASSERT_TRUE(SavePicture(PatternImage(20, 10), dir.File("p.xpm"), "XPM"));
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"bomb.svg", bomb},
      {"bomb.jpg", bomb},
      {"bomb.png", bomb},
      {"bomb", bomb},
      {"small.svg", small},
      {"small.gif", small},
      {"ppm.png", ReadFileBytes(dir.File("p.ppm"))},
      {"tiff.jpg", ReadFileBytes(dir.File("p.tif"))},
      {"xpm.gif", ReadFileBytes(dir.File("p.xpm"))},
  };
  for (const Case& c : cases) {
    const std::string path = dir.File(c.name);
    WriteFileBytes(path, c.bytes);
    EXPECT_FALSE(Load(path)) << c.name;
    EXPECT_EQ(view.Caption(), QString::fromStdString("Cannot open the image: " + path));
    ExpectBanner(IDB_NOT_VALID_IMAGE, c.name);
  }
  // The program's end does not wait for a drawing: a pane dropped while it
  // was asked for one has nothing to wait for.
  auto pane = std::make_unique<CImgView>();
  pane->LoadPicture(dir.File("bomb.jpg"));
  pane.reset();
}

// A JPEG whose thousands of scans would each pass over the whole picture:
// refused with the banner, while the window's thread goes on.
TEST_F(ImgViewTest, ManyScanJpegIsRefusedWhileTheWindowAnswers) {
  const std::string path = dir.File("scans.jpg");
  WriteFileBytes(path, JpegWithScans(ProgressiveJpeg(SolidImage(1024, 1024, Qt::gray)), 1891));
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(1);
  EXPECT_FALSE(Load(path));
  EXPECT_GT(ticks, 0);
  EXPECT_EQ(view.Caption(), QString::fromStdString("Cannot open the image: " + path));
  ExpectBanner(IDB_NOT_VALID_IMAGE, "many scans");
  // The same picture with its own few scans is shown.
  WriteFileBytes(path, ProgressiveJpeg(SolidImage(1024, 1024, Qt::gray)));
  EXPECT_TRUE(Load(path));
}
