#pragma once
// The program's own pictures, compiled in and found by resource number.
#include <QIcon>
#include <QPixmap>

// Icon resource `number` (application, tree, job list rows, dialog buttons).
QIcon ResourceIcon(int number);
// Bitmap resource `number` at its own size (drop window picture, logo banner).
QPixmap ResourceBitmap(int number);
// The toolbar picture of a command.
QIcon ToolbarIcon(int command);
