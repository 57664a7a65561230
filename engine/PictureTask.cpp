/*
 * Makes picture tasks and hands them to the window as WM_PICTURE_FOUND, with the task pointer
 * carried in lParam.
 */
#include "engine/PictureTask.h"

#include "engine/Messages.h"

std::unique_ptr<PictureTask> MakePictureTask(std::string_view url, int16_t width, int16_t height, int16_t sizeKB) {
  auto task = std::make_unique<PictureTask>();
  // When CopyBounded refuses the address, no task is returned and the allocation is freed.
  if (!CopyBounded(task->m_szUrl, url)) return nullptr;
  task->m_nWidth = width;
  task->m_nHeight = height;
  task->m_nSizeKB = sizeKB;
  return task;
}

void FreePictureTaskParam(intptr_t lParam) { delete reinterpret_cast<PictureTask*>(lParam); }

bool PostPictureFound(WindowHandle window, uintptr_t wParam, std::unique_ptr<PictureTask> task) {
  if (!task) return false;
  // The pointer is released into the message, and FreePictureTaskParam is passed along to delete
  // it.
  return PostMessageTo(window, WM_PICTURE_FOUND, wParam, reinterpret_cast<intptr_t>(task.release()),
                       &FreePictureTaskParam);
}
