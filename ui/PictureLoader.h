#pragma once
// The preview's decodes, off the window's thread: one thread of its own reads
// one picture at a time, so a decode never holds more than one picture's
// memory. A newer request drops the older ones: a decode still under way is
// told to stop, and a result that is no longer wanted is never delivered.
#include <QObject>
#include <QRect>
#include <QString>
#include <QThreadPool>
#include <atomic>
#include <memory>

// Called on a decoding thread: from then on it yields to the window's thread
// whenever both want a core, so that the window stays responsive on a busy
// machine; alone it runs at full speed.
void YieldToTheWindow();

class PictureLoader : public QObject {
  Q_OBJECT
 public:
  explicit PictureLoader(QObject* parent = nullptr);
  // Stops what still runs and waits for it.
  ~PictureLoader() override;

  // Decodes the picture at path at the size it takes in area (ReadPicture),
  // dropping any request before it; loaded tells the result.
  void Load(const QString& path, const QRect& area, bool fullShow);
  // Drops the request in hand: its result will not come.
  void Drop();
  // A request whose result is still to come.
  bool Pending() const { return m_current != nullptr; }
  // No decode runs, dropped ones included.
  bool Idle() const { return m_nRunning == 0; }

 signals:
  // The newest request's picture (null when it could not be read) and its own size.
  void loaded(const QImage& image, const QSize& size);
  // The last decode still running has ended.
  void idle();

 private:
  using Request = std::shared_ptr<std::atomic<bool>>;  // its cancel flag
  void Finish(const Request& request, const QImage& image, const QSize& size);

  QThreadPool m_Pool;
  Request m_current;
  int m_nRunning = 0;
};
