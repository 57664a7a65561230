#pragma once
// The engine the main frame owns: the ten download workers and the page
// worker, the task list and its dispatcher, the crawl queue and the log views.
// It is the window that receives the workers' posted messages, so the same
// engine runs under the main window, under corvidane-cli and in tests.
#include <QByteArray>
#include <QObject>
#include <string>

#include "engine/DownloadSettings.h"
#include "engine/FrameHost.h"

class DownloadEngine : public QObject {
  Q_OBJECT
 public:
  // The settings are read live: they must outlive the engine.
  DownloadEngine(FrameHost& host, const DownloadSettings& settings, QObject* parent = nullptr);
  ~DownloadEngine() override;

  // Starts the ten download workers, then the page worker, all posting to this object.
  void StartWorkers();
  // Closing: sets every worker's cancel flag.
  void CancelAll();
  // Ends the run early: waiting pages and tasks are dropped, the page in hand
  // is given up, running downloads are cut (and logged as such), later
  // candidates are refused. The number of tasks dropped before they started.
  size_t Abort();
  // Whether a local write failure holds the tasks that have not started
  // (localFault); "Start Download" goes on with them.
  bool DownloadsHeld() const;
  // Shutdown: stops the workers in slot order, then the page worker; empties
  // the page queue; frees every task.
  void Shutdown();

  // Tasks waiting or running, or pages waiting.
  bool HasPendingWork() const;
  // Nothing waits or runs, and the page worker is idle.
  bool IsIdle() const;
  // Tasks waiting or running.
  size_t TaskCount() const;
  int Downloaded() const;
  int Failed() const;
  // Candidates not downloaded because their folder already has them.
  int Skipped() const;
  // "Delete Log": deletes a day log, its successes no longer counting as
  // downloaded. False when the path names no file.
  bool DeleteDayLog(const std::string& path);

  // Commands 32798 "Delete", 32799 "Pause Download", 32800 "Start Download".
  void OnCommand(int id);
  bool IsCommandEnabled(int id) const;

  // Category switchers.
  void ShowDownloadList();
  void ShowTodaySuccessLog();
  void ShowTodayErrorLog();
  void ShowSuccessLog(const std::string& fileName);
  void ShowErrorLog(const std::string& fileName);
  void ShowLinks();
  // Full path of the log file the job list shows, or "".
  const std::string& CurrentLog() const;

 signals:
  // After each ended download has been logged and counted.
  // The address and path are the record's own bytes, which need not be UTF-8;
  // reason says why a failed one failed beyond its result ("" when not known).
  void downloadEnded(int result, const QByteArray& url, const QByteArray& localPath, const QByteArray& reason);
  // A page that could not be read (reason: the HTTP status or the system's
  // text), after the status bar has said so.
  void pageFailed(const QByteArray& address, const QByteArray& reason);
  // A page whose pictures the page scanner's recent list all knew: none was
  // offered again, and this many were passed over.
  void pageSkipped(const QByteArray& address, int pictures);
  void downloadProgress(int taskId, int percent);
  // After every handled message: work may have started or ended.
  void stateChanged();
  // Once per hold: a picture or a log record could not be written into folder
  // (error is the system's error number), and the tasks not yet started wait.
  // Emitted from inside the engine's handling: connect with a queued
  // connection to show a dialog or to abort.
  void localFault(int error, const QByteArray& folder);

 protected:
  bool event(QEvent* e) override;

 private:
  struct Impl;
  Impl* d;
};
