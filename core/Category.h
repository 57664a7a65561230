#pragma once
// What the job list shows; written only by the frame's category switchers.
constexpr int CAT_DOWNLOAD = 0;
constexpr int CAT_DOWNLOADED_TODAY = 1;
constexpr int CAT_DOWNLOADED_DAY = 2;
constexpr int CAT_ERROR_TODAY = 3;
constexpr int CAT_ERROR_DAY = 4;
constexpr int CAT_LINKS = 5;

extern int g_nCategory;
