// The running program's side of the hand-off channel as peers drive it, one
// after another over a real socket: each sends what it sends as its request,
// and when the program answers, what it sends as its confirmation. The
// program answers exactly a well-formed request of HANDOFF_REQUEST_SIZE
// bytes, and acts on it only when the first byte after the answer confirms.
//
// Input, for each of up to 4 peers: one byte for the request's length, those
// bytes, one byte for the confirmation's length, those bytes.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>

#include "fuzz/FuzzInput.h"
#include "platform/HandoffChannel.h"

namespace {

struct Acted {
  std::mutex mutex;
  int count = 0;
  HandoffRequest last;
};

Acted& Received() {
  static Acted acted;
  return acted;
}

// The program's channel, listening in a runtime folder of this process's own.
const std::string& ListeningChannel() {
  static const std::string path = [] {
    setenv("XDG_RUNTIME_DIR", ScratchFolder().c_str(), 1);
    static CHandoffChannel channel;
    if (!channel.Listen([](const HandoffRequest& request) {
          std::lock_guard<std::mutex> lock(Received().mutex);
          ++Received().count;
          Received().last = request;
        }))
      StopOnMachineFailure("the channel cannot listen");
    return HandoffChannelPath();
  }();
  return path;
}

int Connect(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    StopOnMachineFailure("connect to the channel");
  // Far past the channel's own deadlines: a peer never waits for ever.
  timeval wait{10, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
  return fd;
}

// One byte the channel sends, or none once it closed (or gave up on us).
std::optional<char> Hear(int fd) {
  char byte = 0;
  for (;;) {
    const ssize_t n = recv(fd, &byte, 1, 0);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const auto take = [&rest](size_t n) {
    const std::string_view piece = rest.substr(0, n);
    rest.remove_prefix(piece.size());
    return std::string(piece);
  };
  const auto length = [&take] {
    const std::string byte = take(1);
    return byte.empty() ? size_t{0} : size_t{static_cast<uint8_t>(byte[0])};
  };
  const std::string& path = ListeningChannel();
  for (int peer = 0; peer < 4 && !rest.empty(); ++peer) {
    const std::string request = take(length());
    const std::string confirm = take(length());

    const std::optional<HandoffRequest> valid = DecodeHandoffRequest(request.data(), request.size());
    int actedBefore;
    {
      std::lock_guard<std::mutex> lock(Received().mutex);
      actedBefore = Received().count;
    }
    const int fd = Connect(path);
    // The whole request in one write: what the channel reads of it does not
    // depend on how the kernel happens to split it.
    if (!request.empty()) FUZZ_CHECK(send(fd, request.data(), request.size(), MSG_NOSIGNAL) >= 0 || errno == EPIPE);
    if (!valid) shutdown(fd, SHUT_WR);
    const std::optional<char> answer = Hear(fd);
    FUZZ_CHECK(answer.has_value() == valid.has_value());
    if (answer) {
      FUZZ_CHECK(*answer == 'A');
      if (!confirm.empty()) send(fd, confirm.data(), confirm.size(), MSG_NOSIGNAL);
      shutdown(fd, SHUT_WR);
      // The channel closes on us once it is done with the peer, having acted or not.
      while (Hear(fd)) {
      }
    }
    close(fd);
    const bool confirmed = valid && !confirm.empty() && confirm[0] == 'G';
    std::lock_guard<std::mutex> lock(Received().mutex);
    FUZZ_CHECK(Received().count == actedBefore + (confirmed ? 1 : 0));
    if (confirmed) {
      FUZZ_CHECK(Received().last.op == valid->op && Received().last.kind == valid->kind &&
                 Received().last.number == valid->number);
    }
  }
  return 0;
}
