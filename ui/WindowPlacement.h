#pragma once
// Where the main window was and how its panes were shared when it last
// closed, kept in section [Window] of Conf.ini so that the next start shows
// it the same way.
#include <QRect>

struct WindowPlacement {
  QRect normal;            // the window's area when neither maximized nor minimized; empty: none kept
  bool maximized = false;
  int treeWidth = 0;       // the category tree's width; 0: none kept
  int listHeight = 0;      // the job list's height; 0: none kept
};

// The placement kept in Conf.ini of the program directory; a key missing or
// not a number leaves that part unkept.
WindowPlacement LoadWindowPlacement();
// Keeps it there, key by key.
void SaveWindowPlacement(const WindowPlacement& placement);
