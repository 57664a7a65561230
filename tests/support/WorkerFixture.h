#pragma once
// A picture worker started for a test, with its own output folder, its
// messages recorded, and tasks made as the frame makes them.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>

#include "core/BoundedText.h"
#include "core/PictureTask.h"
#include "net/DownloadWorker.h"
#include "platform/FileBytes.h"
#include "support/MessageRecorder.h"
#include "support/ScopedEnv.h"
#include "support/TlsCertificates.h"

class WorkerFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestAuthority(); }

  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_worker.m_hWndOwner = &m_owner;
    ASSERT_TRUE(m_worker.Start());
  }

  std::string LocalPath(const std::string& name) const { return m_dir.path().toStdString() + "/" + name; }

  // The target of a path: its folder, and its file name as it stands (the
  // text before the first "." as the name, no number).
  static PictureTarget TargetOf(const std::string& localPath) {
    PictureTarget target;
    target.folder = ParentFolder(localPath);
    const std::string file = localPath.substr(localPath.rfind('/') + 1);
    target.file.name = file.substr(0, file.find('.'));
    if (file.find('.') != std::string::npos) target.file.extension = file.substr(file.find('.'));
    return target;
  }

  // A task as the frame hands it over, with an id of its own. A picture never
  // replaces a file: unless a test keeps earlier files, an earlier picture of
  // the name goes first, so that cases can share names.
  std::unique_ptr<PictureTask> NewTask(const std::string& url, const std::string& localPath) {
    if (!m_bKeepEarlierFiles && std::filesystem::is_regular_file(localPath)) std::filesystem::remove(localPath);
    auto task = std::make_unique<PictureTask>();
    task->m_nState = TASK_RUNNING;
    task->m_nId = ++m_nLastId;
    EXPECT_TRUE(task->SetUrl(url));
    EXPECT_TRUE(CopyBounded(task->m_szLocalPath, localPath));
    task->m_Target = TargetOf(localPath);
    return task;
  }

  // The machine's own proxy settings stay out of every test.
  ScopedEnv m_env[7] = {{"http_proxy", ""},  {"https_proxy", ""}, {"all_proxy", ""}, {"no_proxy", ""},
                        {"HTTPS_PROXY", ""}, {"ALL_PROXY", ""},   {"NO_PROXY", ""}};
  QTemporaryDir m_dir;
  MessageRecorder m_owner;  // declared before the worker: the worker posts to it until it stops
  DownloadWorker m_worker;
  int32_t m_nLastId = 0;
  bool m_bKeepEarlierFiles = false;
};
