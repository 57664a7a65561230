// Build tool: draws the program's picture (an SVG) as the PNG files of the
// desktop's icon theme, one per size, each as hicolor/<n>x<n>/apps/<name>.png
// under the output folder.
//   render_icons SVG OUTPUT_DIR NAME SIZE...
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: render_icons SVG OUTPUT_DIR NAME SIZE...\n");
    return 2;
  }
  // No display at build time: the picture is drawn off screen.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString svg = QString::fromLocal8Bit(argv[1]);
  const QDir out(QString::fromLocal8Bit(argv[2]));
  const QString name = QString::fromLocal8Bit(argv[3]);
  for (int i = 4; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size <= 0) {
      std::fprintf(stderr, "render_icons: %s is not a size\n", argv[i]);
      return 2;
    }
    QImageReader reader(svg);
    reader.setScaledSize(QSize(size, size));
    QImage image = reader.read();
    if (image.isNull()) {
      std::fprintf(stderr, "render_icons: cannot read %s: %s\n", argv[1], qPrintable(reader.errorString()));
      return 1;
    }
    const QString folder = QStringLiteral("hicolor/%1x%1/apps").arg(size);
    const QString file = out.filePath(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
    if (!out.mkpath(folder) || !image.convertToFormat(QImage::Format_ARGB32).save(file, "PNG")) {
      std::fprintf(stderr, "render_icons: cannot write %s\n", qPrintable(file));
      return 1;
    }
  }
  return 0;
}
