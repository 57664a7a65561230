#include "core/PictureTask.h"

std::unique_ptr<PictureTask> MakePictureTask(std::string_view url, int16_t width, int16_t height, int16_t sizeKB) {
  auto task = std::make_unique<PictureTask>();
  if (!CopyBounded(task->m_szUrl, url)) return nullptr;
  task->m_nWidth = width;
  task->m_nHeight = height;
  task->m_nSizeKB = sizeKB;
  return task;
}
