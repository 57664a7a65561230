#pragma once
// Runs the test thread's event loop until done() holds or ms have passed.
#include <functional>

bool ProcessEventsUntil(const std::function<bool()>& done, int ms = 5000);
