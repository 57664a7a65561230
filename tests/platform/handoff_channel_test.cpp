#include "platform/HandoffChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "core/HandoffKind.h"
#include "support/PrivateRuntimeDir.h"

namespace {

HandoffRequest Handoff(int32_t kind, int32_t number) {
  HandoffRequest r;
  r.op = HandoffRequest::kHandoff;
  r.kind = kind;
  r.number = number;
  return r;
}

std::string Bytes(const HandoffRequest& r) {
  const auto bytes = EncodeHandoffRequest(r);
  return std::string(bytes.data(), bytes.size());
}

// A peer that talks to the channel by hand: connects, sends, and maybe keeps its side open.
int ConnectRaw(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// What a raw peer hears back: the answer byte, or nothing when the channel
// closed on it. A peer that confirms sends this after the answer.
std::string SendRaw(const std::string& path, const std::string& bytes, const std::string& confirm = {}) {
  const int fd = ConnectRaw(path);
  if (fd < 0) return "not connected";
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char answer[4];
  const ssize_t n = recv(fd, answer, sizeof(answer), 0);
  if (n > 0 && !confirm.empty()) send(fd, confirm.data(), confirm.size(), MSG_NOSIGNAL);
  close(fd);
  return n > 0 ? std::string(answer, static_cast<size_t>(n)) : std::string();
}

class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(channel.Listen([this](const HandoffRequest& r) {
      std::lock_guard<std::mutex> lock(mutex);
      received.push_back(r);
      arrived.notify_all();
    }));
  }
  // The program acts once the sender has confirmed, a moment after the sender
  // returns: what was received once `count` requests are in, or after a
  // generous wait.
  std::vector<HandoffRequest> Received(size_t count = 0) {
    std::unique_lock<std::mutex> lock(mutex);
    arrived.wait_for(lock, std::chrono::seconds(20), [&] { return received.size() >= count; });
    return received;
  }

  PrivateRuntimeDir runtime;
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<HandoffRequest> received;
  CHandoffChannel channel;  // last: its thread is gone before what it writes to
};

}  // namespace

TEST(HandoffChannelMessage, OnlyWellFormedRequestsAreTaken) {
  HandoffRequest raise;
  HandoffRequest raiseWithValues = raise;
  raiseWithValues.number = 3;
  HandoffRequest unknownOp = Handoff(0, 1);
  unknownOp.op = 4;
  auto grab = [](int32_t kind, int32_t number) {
    HandoffRequest r = Handoff(kind, number);
    r.op = HandoffRequest::kGrab;
    return r;
  };
  struct Case {
    const char* what;
    std::string bytes;
    bool taken;
  };
  const Case cases[] = {
      {"links", Bytes(Handoff(HANDOFF_LINKS, 0)), true},
      {"pictures", Bytes(Handoff(HANDOFF_PICTURES, 32767)), true},
      {"raise", Bytes(raise), true},
      {"grab the links of a file", Bytes(grab(HANDOFF_LINKS, 7)), true},
      {"grab of kind 2", Bytes(grab(2, 7)), false},
      {"grab of number 32768", Bytes(grab(HANDOFF_LINKS, 32768)), false},
      {"kind 2", Bytes(Handoff(2, 5)), false},
      {"kind -1", Bytes(Handoff(-1, 5)), false},
      {"number -1", Bytes(Handoff(1, -1)), false},
      {"number 32768", Bytes(Handoff(1, 32768)), false},
      {"raise with values", Bytes(raiseWithValues), false},
      {"unknown op", Bytes(unknownOp), false},
      {"other magic", "XRVH" + Bytes(Handoff(1, 5)).substr(4), false},
      {"short", Bytes(Handoff(1, 5)).substr(0, 15), false},
      {"long", Bytes(Handoff(1, 5)) + "x", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto request = DecodeHandoffRequest(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(request.has_value(), c.taken);
  }
  const auto back = DecodeHandoffRequest(Bytes(Handoff(1, 1234)).data(), HANDOFF_REQUEST_SIZE);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->op, HandoffRequest::kHandoff);
  EXPECT_EQ(back->kind, 1);
  EXPECT_EQ(back->number, 1234);
}

TEST(HandoffChannelMessage, OnlyPeersOfOurOwnUser) {
  EXPECT_TRUE(IsPeerAccepted(uid_t{1000}, 1000));
  EXPECT_FALSE(IsPeerAccepted(uid_t{0}, 1000)) << "not even root";
  EXPECT_FALSE(IsPeerAccepted(uid_t{1001}, 1000));
  EXPECT_FALSE(IsPeerAccepted(std::nullopt, 1000)) << "unknown credentials";
}

TEST_F(ChannelTest, SocketLivesInAPrivateFolder) {
  const std::string path = HandoffChannelPath();
  EXPECT_EQ(path, runtime.path() + "/corvidane/channel");
  struct stat st{};
  ASSERT_EQ(lstat((runtime.path() + "/corvidane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  channel.Close();
  EXPECT_NE(lstat(path.c_str(), &st), 0) << "closing removes the socket";
  EXPECT_FALSE(NotifyMainProgram(HANDOFF_PICTURES, 1)) << "nobody listens";
}

TEST_F(ChannelTest, HandsOverRequestsAndRaises) {
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 1234));
  EXPECT_TRUE(AskMainProgramToRaise());
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_LINKS, 0));
  // The sender does not even ask with values nobody would take.
  EXPECT_FALSE(NotifyMainProgram(2, 1));
  EXPECT_FALSE(NotifyMainProgram(HANDOFF_LINKS, 32768));
  const auto got = Received(3);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].op, HandoffRequest::kHandoff);
  EXPECT_EQ(got[0].kind, HANDOFF_PICTURES);
  EXPECT_EQ(got[0].number, 1234);
  EXPECT_EQ(got[1].op, HandoffRequest::kRaise);
  EXPECT_EQ(got[2].kind, HANDOFF_LINKS);
  EXPECT_EQ(got[2].number, 0);
}

TEST_F(ChannelTest, BadMessagesAreIgnoredAndTheNextSenderIsServed) {
  const std::string path = HandoffChannelPath();
  const std::string good = Bytes(Handoff(HANDOFF_LINKS, 7));
  EXPECT_EQ(SendRaw(path, Bytes(Handoff(5, 7)), "G"), "") << "wparam other than 0 or 1";
  EXPECT_EQ(SendRaw(path, Bytes(Handoff(1, 40000)), "G"), "") << "number out of range";
  EXPECT_EQ(SendRaw(path, good + good), "") << "over-long";
  EXPECT_EQ(SendRaw(path, good + "G"), "") << "confirmed before it was answered";
  EXPECT_EQ(SendRaw(path, std::string(100000, 'x')), "") << "a flood";
  // A peer that never finishes is given up after a while.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(SendRaw(path, good.substr(0, 9)), "") << "partial";
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_EQ(SendRaw(path, good, "X"), "A") << "answered, but not confirmed";
  EXPECT_TRUE(Received().empty());

  EXPECT_EQ(SendRaw(path, good, "G"), "A");
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 8));
  const auto got = Received(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].number, 7);
  EXPECT_EQ(got[1].number, 8);
}

TEST_F(ChannelTest, SilentPeersHoldUpNobody) {
  // Each of these would have held the channel for its whole deadline, one after another.
  const std::string path = HandoffChannelPath();
  std::vector<int> silent;
  for (int i = 0; i < 12; ++i) silent.push_back(ConnectRaw(path));
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 9));
  for (int fd : silent) close(fd);
  const auto got = Received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].number, 9);
}

TEST_F(ChannelTest, ARequestWhoseSenderStoppedWaitingIsDropped) {
  // Its sender has started the program itself meanwhile: acting on it too
  // would show the same hand-off twice.
  const std::string path = HandoffChannelPath();
  const std::string request = Bytes(Handoff(HANDOFF_PICTURES, 10));
  const int gaveUp = ConnectRaw(path);
  ASSERT_GE(gaveUp, 0);
  ASSERT_EQ(send(gaveUp, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  close(gaveUp);
  // Answered, then gone without its confirmation.
  EXPECT_EQ(SendRaw(path, request), "A");
  // The next sender is served as ever, and the dropped ones stay dropped.
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 11));
  channel.Close();
  const auto got = Received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].number, 11);
}

TEST_F(ChannelTest, ASecondListenerIsRefusedWhileTheFirstAnswers) {
  CHandoffChannel second;
  EXPECT_FALSE(second.Listen([](const HandoffRequest&) {}));
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 2)) << "the first still listens";
  second.Close();
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 3)) << "and its socket stays";
}

TEST(HandoffChannel, ASocketLeftByACrashIsReplaced) {
  PrivateRuntimeDir runtime;
  const std::string path = HandoffChannelPath();
  // Bound, then gone without cleaning up: the file stays, nobody answers.
  const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(bind(dead, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  close(dead);
  EXPECT_FALSE(NotifyMainProgram(HANDOFF_PICTURES, 1));

  int taken = 0;
  CHandoffChannel channel;
  ASSERT_TRUE(channel.Listen([&](const HandoffRequest&) { ++taken; }));
  EXPECT_TRUE(NotifyMainProgram(HANDOFF_PICTURES, 1));
  channel.Close();
  EXPECT_EQ(taken, 1);
}

TEST(HandoffChannel, NoChannelInAFolderOthersMayEnter) {
  PrivateRuntimeDir runtime;
  const std::string folder = runtime.path() + "/corvidane";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  EXPECT_EQ(HandoffChannelPath(), "");
  CHandoffChannel channel;
  EXPECT_FALSE(channel.Listen([](const HandoffRequest&) {}));
  EXPECT_FALSE(NotifyMainProgram(HANDOFF_PICTURES, 1));
  // Nor in a link to a folder elsewhere.
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  ASSERT_EQ(mkdir((runtime.path() + "/real").c_str(), 0700), 0);
  ASSERT_EQ(symlink((runtime.path() + "/real").c_str(), folder.c_str()), 0);
  EXPECT_EQ(HandoffChannelPath(), "");
}
