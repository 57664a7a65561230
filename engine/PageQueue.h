#pragma once
// The first-in, first-out list of page addresses waiting to be searched for
// pictures. Producers append an address and post WM_PAGE_QUEUE (lparam 0).
#include <deque>
#include <string>

extern std::deque<std::string> g_PageQueue;
