#include "engine/ServerPace.h"

#include <gtest/gtest.h>

#include <chrono>

using std::chrono::milliseconds;

namespace {

constexpr int kWorkers = 10;

}  // namespace

// Connections, pause and an asked-for wait, each for its own server only.
TEST(ServerPace, EachRuleHoldsItsServerAlone) {
  int connections = 2;
  int delayMs = 100;
  ServerPace pace(connections, delayMs, kWorkers);
  const auto t0 = ServerPace::Clock::now();
  const std::string a = "a:80", b = "b:80";

  EXPECT_TRUE(pace.MayStart(a, t0));
  pace.Started(a, t0);
  // The pause: not before 100 ms after the last start, whatever is free.
  EXPECT_FALSE(pace.MayStart(a, t0 + milliseconds(99)));
  EXPECT_TRUE(pace.MayStart(a, t0 + milliseconds(100)));
  EXPECT_TRUE(pace.MayStart(b, t0)) << "another server is not held";
  EXPECT_EQ(pace.NextStart(t0), t0 + milliseconds(100));
  pace.Started(a, t0 + milliseconds(100));
  // Two at once: a third waits for an end, whatever the time.
  EXPECT_FALSE(pace.MayStart(a, t0 + milliseconds(500)));
  EXPECT_FALSE(pace.NextStart(t0 + milliseconds(500))) << "an end, not a time, frees it";
  pace.Ended(a, t0 + milliseconds(500));
  EXPECT_TRUE(pace.MayStart(a, t0 + milliseconds(500)));
  EXPECT_TRUE(pace.NeedsIdleWorker(a)) << "a pause is kept only by a worker that starts at once";

  // A wait the server asked for holds it past its pause.
  pace.HoldUntil(a, t0 + milliseconds(2000));
  EXPECT_FALSE(pace.MayStart(a, t0 + milliseconds(1999)));
  EXPECT_TRUE(pace.MayStart(a, t0 + milliseconds(2000)));
  EXPECT_EQ(pace.NextStart(t0 + milliseconds(600)), t0 + milliseconds(2000));
  EXPECT_TRUE(pace.MayStart(b, t0 + milliseconds(600)));

  // The settings are read live; ten connections (the workers) limit nothing.
  connections = kWorkers;
  delayMs = 0;
  for (int i = 0; i < 2 * kWorkers; ++i) pace.Started(b, t0);
  EXPECT_TRUE(pace.MayStart(b, t0));
  EXPECT_FALSE(pace.NeedsIdleWorker(b));
  connections = 0;  // below 1 counts as 1
  ServerPace strict(connections, delayMs, kWorkers);
  strict.Started(b, t0);
  EXPECT_FALSE(strict.MayStart(b, t0));
  strict.Ended(b, t0);
  EXPECT_TRUE(strict.MayStart(b, t0));
}
