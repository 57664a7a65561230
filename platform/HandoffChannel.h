#pragma once
// The per-user channel to the running program, in place of finding its main
// window by title and posting it WM_HANDOFF: a Unix-domain socket in a private
// folder of the user's runtime directory. A sender connects and writes one
// fixed-size request; the program takes requests only from peers of its own
// user, checks them and answers one byte when it would take one; the sender,
// if it is still waiting, confirms with one byte, and only then does the
// program act. A sender that gave up (and so starts the program itself) is
// never acted on as well, so a hand-off never arrives twice.
// Plain C++ without Qt: the browser bridge links it.
#include <sys/types.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>

struct HandoffRequest {
  enum Op : uint32_t {
    kHandoff = 1,  // a hand-off file is waiting: kind and number name it
    kRaise = 2,    // a second start: show the running window (kind and number 0)
    kGrab = 3,     // a second start with web addresses: grab the lines of hand-off file (kind, number) at once
  };
  uint32_t op = kRaise;
  int32_t kind = 0;
  int32_t number = 0;
};

// On the wire: "CRVH", then op, kind and number as 32-bit values of this machine.
constexpr size_t HANDOFF_REQUEST_SIZE = 16;
std::array<char, HANDOFF_REQUEST_SIZE> EncodeHandoffRequest(const HandoffRequest& request);
// A request is exactly HANDOFF_REQUEST_SIZE bytes with a known op and values
// that op allows (a hand-off or a grab: kind 0 or 1, number 0..32767); anything else: none.
std::optional<HandoffRequest> DecodeHandoffRequest(const char* data, size_t size);

// Whether a peer may talk to us: known credentials of our own user.
bool IsPeerAccepted(const std::optional<uid_t>& peerUid, uid_t ownUid);

// The socket's path: "channel" in the private folder "corvidane" of the
// user's runtime directory; "" when that folder cannot be had.
std::string HandoffChannelPath();

// Tells the running program of this user that hand-off file (kind, number)
// waits. True when it took it; false when nobody listens, it refused, or it
// did not answer in time (then it does not act on the request either).
bool NotifyMainProgram(int kind, int number);
// Asks the running program of this user to show its window. True when it took it.
bool AskMainProgramToRaise();
// Asks the running program of this user to grab the addresses of hand-off
// file (kind, number) at once, without asking. True when it took it (it then
// reads and deletes the file); false as for NotifyMainProgram.
bool AskMainProgramToGrab(int kind, int number);

// The listening side, owned by the running program. Connections are served
// side by side on the channel's own thread, each within its own deadline, so a
// silent peer holds up nobody; each confirmed request goes to the receiver,
// which runs on that thread and only posts.
class CHandoffChannel {
 public:
  using Receiver = std::function<void(const HandoffRequest&)>;

  CHandoffChannel() = default;
  ~CHandoffChannel();
  CHandoffChannel(const CHandoffChannel&) = delete;
  CHandoffChannel& operator=(const CHandoffChannel&) = delete;

  // Binds the socket, replacing one that nobody answers on (left by a crash),
  // and starts serving. False when the socket cannot be made or another
  // program listens on it.
  bool Listen(Receiver receiver);
  // Stops serving and removes the socket.
  void Close();
  bool IsListening() const { return m_thread.joinable(); }

 private:
  struct Peer;
  void Run();
  // Reads what the peer sent; false once the peer is done with, acted on or not.
  bool Serve(Peer& peer);

  Receiver m_receiver;
  std::string m_path;
  dev_t m_dev = 0;
  ino_t m_ino = 0;
  int m_fdListen = -1;
  int m_fdWake[2] = {-1, -1};
  std::thread m_thread;
};
