#pragma once
// The job list's context menu (resource 169): a popup titled "Corvidane" with
// the per-row commands, stored with every item disabled.
#include <QMenu>
#include <memory>

std::unique_ptr<QMenu> LoadJobListMenu(QWidget* parent);
// Enables the items that apply to the rows of a category (CAT_ values).
void EnableJobListMenu(QMenu& menu, int category);
