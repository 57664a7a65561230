/*
 * Validates a task's address and builds candidates that carry it.
 */
#include "core/PictureTask.h"

bool PictureTask::SetUrl(std::string_view url) {
  if (url.size() > URL_MAX_LENGTH || url.find('\0') != std::string_view::npos) return false;
  m_strUrl.assign(url);
  return true;
}

std::unique_ptr<PictureTask> MakePictureTask(std::string_view url, int16_t width, int16_t height, int16_t sizeKB) {
  auto task = std::make_unique<PictureTask>();
  // A refused address yields null rather than a task with an empty URL.
  if (!task->SetUrl(url)) return nullptr;
  task->m_nWidth = width;
  task->m_nHeight = height;
  task->m_nSizeKB = sizeKB;
  return task;
}
