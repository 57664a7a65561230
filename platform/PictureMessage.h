#pragma once
// A picture record posted to a window: it travels with the message and is
// freed when no handler takes it.
#include <memory>

#include "core/PictureTask.h"
#include "platform/WindowMessage.h"

// Frees a task carried as an lparam that no handler took.
void FreePictureTaskParam(intptr_t lParam);

// Posts WM_PICTURE_FOUND; the record belongs to the receiver from here on.
bool PostPictureFound(WindowHandle window, uintptr_t wParam, std::unique_ptr<PictureTask> task);
