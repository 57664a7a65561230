/*
 * Keeps the set of pictures already downloaded. Load lists the day logs and builds the index on a
 * worker thread, which posts it as WM_DOWNLOADED_INDEX for OnLoaded to install on the window's
 * thread. Until then Add collects successes in m_Added, and Forget only sets m_bForgotten, since
 * it cannot remove from an index still being built. OnLoaded then merges m_Added, or starts over
 * after a Forget. m_Running holds the pictures in flight apart from the loaded index.
 */
#include "engine/PictureHistory.h"

#include <utility>
#include <vector>

#include "core/Messages.h"
#include "files/DownloadLog.h"

namespace {

void FreeIndexParam(intptr_t lParam) { delete reinterpret_cast<DownloadedIndex*>(lParam); }

}  // namespace

PictureHistory::~PictureHistory() {
  // Set before the join, so that FromLogs, which is given &m_bStop, can stop early.
  m_bStop = true;
  if (m_Loader.joinable()) m_Loader.join();
}

void PictureHistory::Load() {
  if (m_Loader.joinable()) return;  // already reading
  m_pIndex.reset();
  m_Added = DownloadedIndex();
  m_bForgotten = false;
  // Listed here, with their lengths, so that what is appended from now on is
  // added by Add alone, never twice.
  std::vector<DownloadedIndex::DayLog> logs = DownloadedIndex::ListDayLogs(g_strLogDir);
  m_Loader = std::thread([this, logs = std::move(logs)] {
    auto index = std::make_unique<DownloadedIndex>(DownloadedIndex::FromLogs(logs, &m_bStop));
    // A stopped read posts nothing; its partial index is freed with the unique_ptr.
    if (m_bStop) return;
    // The index is released only when the post succeeds; otherwise the unique_ptr frees it here.
    if (PostMessageTo(m_hWnd, WM_DOWNLOADED_INDEX, 0, reinterpret_cast<intptr_t>(index.get()), &FreeIndexParam))
      index.release();
  });
}

void PictureHistory::OnLoaded(DownloadedIndex* index) {
  std::unique_ptr<DownloadedIndex> loaded(index);
  // Joined so that a Load started below finds no running thread.
  if (m_Loader.joinable()) m_Loader.join();
  // A null pointer, or an index that arrives when one is already installed, is freed by loaded.
  if (!loaded || m_pIndex) return;
  // A record was removed while the read ran and the read may have included it, so this result is
  // dropped and the logs are read again.
  if (m_bForgotten) {
    Load();
    return;
  }
  loaded->AddAll(m_Added);
  m_Added = DownloadedIndex();
  m_pIndex = std::move(loaded);
}

bool PictureHistory::Contains(std::string_view folder, std::string_view url) const {
  if (!m_pIndex) return false;
  const uint64_t key = DownloadedIndex::Key(folder, url);
  // In-flight pictures count only once the index is ready; before that the check returns false.
  return m_pIndex->Contains(key) || m_Running.Contains(key);
}

void PictureHistory::Started(std::string_view folder, std::string_view url) { m_Running.Add(folder, url); }

void PictureHistory::Ended(std::string_view folder, std::string_view url) { m_Running.Remove(folder, url); }

void PictureHistory::Add(std::string_view localPath, std::string_view url) {
  DownloadedIndex& into = m_pIndex ? *m_pIndex : m_Added;
  into.Add(DownloadedIndex::FolderOf(localPath), url);
}

void PictureHistory::Forget(std::string_view localPath, std::string_view url) {
  if (!m_pIndex) {
    m_bForgotten = true;
    return;
  }
  m_pIndex->Remove(DownloadedIndex::FolderOf(localPath), url);
}

bool PictureHistory::DeleteDayLog(const std::string& path) {
  // Read before it goes; put back should it stay.
  const bool successes = path.ends_with(".sog");
  if (successes && m_pIndex) m_pIndex->AddDayLog(path, true);
  if (!::DeleteDayLog(path)) {
    if (successes && m_pIndex) m_pIndex->AddDayLog(path);
    return false;
  }
  // With no index to remove them from, a read in progress is marked to be redone, as Forget does.
  if (successes && !m_pIndex) m_bForgotten = true;
  return true;
}
