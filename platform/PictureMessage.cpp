/*
 * Posts a picture task to a window as a raw lparam, passing ownership with it; the free function
 * deletes it when no handler takes it.
 */
#include "platform/PictureMessage.h"

#include "core/Messages.h"

void FreePictureTaskParam(intptr_t lParam) { delete reinterpret_cast<PictureTask*>(lParam); }

bool PostPictureFound(WindowHandle window, uintptr_t wParam, std::unique_ptr<PictureTask> task) {
  if (!task) return false;
  return PostMessageTo(window, WM_PICTURE_FOUND, wParam, reinterpret_cast<intptr_t>(task.release()),
                       &FreePictureTaskParam);
}
