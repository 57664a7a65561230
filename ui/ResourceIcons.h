#pragma once
// The program's own pictures, compiled in and found by resource number.
#include <QIcon>

// Icon resource `number` (application, tree, job list rows, dialog buttons).
QIcon ResourceIcon(int number);
// Bitmap resource `number` at its own size in pixels (the sort arrows).
QPixmap ResourceBitmap(int number, QSize size);
// The toolbar picture of a command.
QIcon ToolbarIcon(int command);
