// Every program of the system answers --version with the one version number
// of the build, without a window, a home folder's files or a running instance.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include "core/BuildSettings.h"

namespace {

struct Program {
  const char* path;
  const char* name;  // the first word of the answer
};

const Program kPrograms[] = {
    {CORVIDANE_PATH, "Corvidane"},
    {CORVIDANE_CLI_PATH, "corvidane-cli"},
    {CORVBAR_PATH, "corvbar"},
};

}  // namespace

TEST(VersionTest, EveryProgramAnswersTheBuildsVersion) {
  // A home of its own, no display and no runtime folder: --version needs none of them.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  QProcessEnvironment env;
  env.insert("HOME", home.path());
  env.insert("PATH", "/usr/bin:/bin");
  for (const Program& program : kPrograms) {
    SCOPED_TRACE(program.path);
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(QString::fromUtf8(program.path), {"--version"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QString answer = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    const QStringList words = answer.split(' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(words.isEmpty());
    EXPECT_EQ(words.first(), program.name) << answer.toStdString();
    EXPECT_EQ(words.last(), PROJECT_VERSION) << answer.toStdString();
    EXPECT_FALSE(answer.contains('\n')) << "one line";
    // Nothing of the program's files is made for a question about its version.
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).isEmpty());
  }
}
