#include "files/LogReasons.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "files/DownloadLog.h"
#include "platform/FileBytes.h"
#include "support/TempProgramDir.h"

TEST(LogReasons, KeptBesideTheDayFileAndReadBack) {
  TempProgramDir dir;
  const std::string log = dir.File("2026-12-14.eog");
  EXPECT_EQ(ReasonsPath(log), dir.File("2026-12-14.eor"));

  KeepReason(log, 1, "403 Forbidden");
  KeepReason(log, 2, "");  // nothing to keep
  KeepReason(log, 0, "never");
  KeepReason(log, 3, "a\nb\tc\x01");
  KeepReason(log, 4, std::string(5000, 'r'));
  KeepReason(log, 1, "Connection refused");  // a later line for the same record wins
  const std::string kept = dir.Read("2026-12-14.eor");
  EXPECT_EQ(kept.substr(0, 17), "1\t403 Forbidden\n3");
  for (size_t start = 0, end; (end = kept.find('\n', start)) != std::string::npos; start = end + 1)
    EXPECT_LT(end + 1 - start, REASON_LINE_MAX + 1) << "a line of at most " << REASON_LINE_MAX << " bytes";

  const LogReasons reasons = LogReasons::Load(log, 4);
  EXPECT_EQ(reasons.Reason(1), "Connection refused");
  EXPECT_EQ(reasons.Reason(2), "");
  EXPECT_EQ(reasons.Reason(3), "a?b?c?");
  EXPECT_EQ(reasons.Reason(4), std::string(REASON_LINE_MAX - 3, 'r'));
  EXPECT_EQ(reasons.Reason(5), "");

  // Records beyond the day file's count are not read into memory.
  EXPECT_EQ(LogReasons::Load(log, 2).Reason(3), "");
  EXPECT_EQ(LogReasons::Load(log, 2).Reason(1), "Connection refused");
  EXPECT_EQ(LogReasons::Load(dir.File("2026-12-15.eog"), 4).Reason(1), "");
}

TEST(LogReasons, DamagedFilesGiveOnlyWholeLines) {
  TempProgramDir dir;
  const std::string log = dir.File("2026-12-14.eog");
  struct Case {
    std::string bytes;
    int index;
    std::string reason;
  };
  const Case cases[] = {
      // A line longer than a line may be is passed over, whatever follows it.
      {"1\t" + std::string(10000, 'x') + "\n2\tafter\n", 1, ""},
      {"1\t" + std::string(10000, 'x') + "\n2\tafter\n", 2, "after"},
      {"1\t" + std::string(REASON_LINE_MAX - 3, 'y') + "\n", 1, std::string(REASON_LINE_MAX - 3, 'y')},
      // A line cut by a crash is no line.
      {"1\tcut", 1, ""},
      {"x\ty\n-2\tneg\n2\t\n 2\tspace\n", 2, ""},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    dir.Write("2026-12-14.eor", c.bytes);
    EXPECT_EQ(LogReasons::Load(log, 4).Reason(c.index), c.reason) << c.bytes.substr(0, 40);
  }
  // A new line after a cut one starts on a line of its own.
  dir.Write("2026-12-14.eor", "1\tcut");
  KeepReason(log, 2, "whole");
  EXPECT_EQ(LogReasons::Load(log, 4).Reason(2), "whole");
  EXPECT_EQ(LogReasons::Load(log, 4).Reason(1), "cut");
}

TEST(LogReasons, GoWithTheirDayLog) {
  TempProgramDir dir;
  const std::string log = dir.File("2026-12-14.eog");
  dir.Write("2026-12-14.eog", std::string(436, '\0'));
  KeepReason(log, 1, "403 Forbidden");
  ASSERT_TRUE(DeleteDayLog(log));
  EXPECT_NE(access(ReasonsPath(log).c_str(), F_OK), 0);
}

TEST(LogReasons, ALongReasonIsCutBetweenCharacters) {
  TempProgramDir dir;
  const std::string log = dir.File("2026-12-14.eog");
  // The line's room ends inside the two bytes of "é".
  const std::string reason = std::string(REASON_LINE_MAX - 4, 'r') + "\xC3\xA9 more";
  KeepReason(log, 1, reason);
  EXPECT_EQ(LogReasons::Load(log, 1).Reason(1), std::string(REASON_LINE_MAX - 4, 'r'));
}
