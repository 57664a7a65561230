#include "net/TlsStream.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Messages.h"
#include "support/ScriptedServer.h"
#include "support/TlsCertificates.h"
#include "support/TricklingRelay.h"

namespace {

// A connected, non-blocking socket to the loopback port, closed with the object.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(uint16_t port) {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(m_fd, reinterpret_cast<sockaddr*>(&peer), sizeof peer), 0);
    fcntl(m_fd, F_SETFL, O_NONBLOCK);
  }
  ~LoopbackSocket() { close(m_fd); }
  int fd() const { return m_fd; }

 private:
  int m_fd;
};

class TlsStreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { TrustTestAuthority(); }
  std::atomic<uint8_t> cancel{0};
};

// Reads until the server closes; "" plus a failure when the stream breaks.
std::string ReadToEnd(TlsStream& stream) {
  std::string all;
  char buffer[4096];
  for (;;) {
    const ssize_t n = stream.Receive(buffer, sizeof buffer, 0);
    if (n == 0) return all;
    if (n < 0) {
      ADD_FAILURE() << "receive failed after " << all.size() << " bytes";
      return {};
    }
    all.append(buffer, static_cast<size_t>(n));
  }
}

TEST_F(TlsStreamTest, OnlyACertificateOfTheTestAuthorityForTheNamedHostIsTaken) {
  const struct Case {
    TlsCertificateKind kind;
    const char* host;
    int expected;
  } cases[] = {
      {TlsCertificateKind::Good, "127.0.0.1", DL_OK},
      {TlsCertificateKind::Good, "localhost", DL_OK},
      {TlsCertificateKind::Good, "LocalHost", DL_OK},
      {TlsCertificateKind::Good, "127.0.0.2", DL_NETWORK_ERROR},
      {TlsCertificateKind::Good, "other.localhost", DL_NETWORK_ERROR},
      {TlsCertificateKind::WrongHost, "127.0.0.1", DL_NETWORK_ERROR},
      {TlsCertificateKind::WrongHost, "localhost", DL_NETWORK_ERROR},
      {TlsCertificateKind::Expired, "127.0.0.1", DL_NETWORK_ERROR},
      {TlsCertificateKind::SelfSigned, "localhost", DL_NETWORK_ERROR},
  };
  for (const Case& c : cases) {
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\nhello"), MakeTlsServerContext(c.kind));
    {
      LoopbackSocket sock(server.port());
      TlsStream stream(sock.fd(), cancel, 5000);
      EXPECT_EQ(stream.Handshake(c.host, server.port()), c.expected) << c.host << " kind " << static_cast<int>(c.kind);
      if (c.expected == DL_OK) {
        const std::string request = "GET / HTTP/1.1\r\n\r\n";
        EXPECT_TRUE(stream.SendAll(request.data(), request.size()));
        EXPECT_EQ(ReadToEnd(stream), "HTTP/1.1 200 OK\r\n\r\nhello");
      }
    }
    // A refused certificate: not one byte of a request reached the server.
    EXPECT_EQ(server.Requests().size(), c.expected == DL_OK ? 1u : 0u) << c.host;
  }
}

TEST_F(TlsStreamTest, ServerOfferingOnlyOldProtocolsIsRefused) {
  SSL_CTX* context = MakeTlsServerContext(TlsCertificateKind::Good);
  ASSERT_NE(context, nullptr);
  SSL_CTX_set_security_level(context, 0);
  SSL_CTX_set_cipher_list(context, "DEFAULT@SECLEVEL=0");
  SSL_CTX_set_max_proto_version(context, TLS1_1_VERSION);
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\n"), context);
  LoopbackSocket sock(server.port());
  TlsStream stream(sock.fd(), cancel, 5000);
  EXPECT_EQ(stream.Handshake("localhost", server.port()), DL_NETWORK_ERROR);
}

TEST_F(TlsStreamTest, PeekLeavesTheBytesForTheNextRead) {
  const std::string response = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nbody";
  ScriptedServer server(ScriptedServer::Reply(response), MakeTlsServerContext(TlsCertificateKind::Good));
  LoopbackSocket sock(server.port());
  TlsStream stream(sock.fd(), cancel, 5000);
  ASSERT_EQ(stream.Handshake("localhost", server.port()), DL_OK);
  ASSERT_TRUE(stream.SendAll("GET / HTTP/1.1\r\n\r\n", 18));

  char peeked[256] = {};
  const ssize_t n = stream.Receive(peeked, sizeof peeked, MSG_PEEK);
  ASSERT_GT(n, 10);
  EXPECT_EQ(std::string(peeked, static_cast<size_t>(n)), response.substr(0, static_cast<size_t>(n)));
  char again[256] = {};
  EXPECT_EQ(stream.Receive(again, sizeof again, MSG_PEEK), n);  // peeking twice takes nothing either
  EXPECT_EQ(stream.Receive(again, 8, 0), 8);
  EXPECT_EQ(std::string(again, 8), "HTTP/1.1");
  EXPECT_EQ(ReadToEnd(stream), response.substr(8));
}

TEST_F(TlsStreamTest, NextConnectionToTheSameServerResumesItsSession) {
  std::mutex mutex;
  std::vector<bool> resumed;
  ScriptedServer server(
      [&](ScriptedConnection& c, const std::string&) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          resumed.push_back(c.SessionReused());
        }
        c.Send("HTTP/1.1 200 OK\r\n\r\nbody");
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  // The last one names the server otherwise: its session is not offered.
  for (const char* host : {"localhost", "localhost", "localhost", "127.0.0.1"}) {
    LoopbackSocket sock(server.port());
    TlsStream stream(sock.fd(), cancel, 5000);
    ASSERT_EQ(stream.Handshake(host, server.port()), DL_OK) << host;
    ASSERT_TRUE(stream.SendAll("GET / HTTP/1.1\r\n\r\n", 18));
    EXPECT_EQ(ReadToEnd(stream), "HTTP/1.1 200 OK\r\n\r\nbody");
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(resumed, (std::vector<bool>{false, true, true, false}));
}

TEST_F(TlsStreamTest, SilentServerTimesOutAndCancelEndsAWait) {
  // A plain server that reads the handshake as a request that never ends.
  ScriptedServer plain([](ScriptedConnection& c, const std::string&) { c.SleepMs(1500); });
  {
    LoopbackSocket sock(plain.port());
    TlsStream stream(sock.fd(), cancel, 400);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.Handshake("localhost", plain.port()), DL_NETWORK_ERROR);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  {
    LoopbackSocket sock(plain.port());
    TlsStream stream(sock.fd(), cancel, 30000);
    cancel = 1;
    EXPECT_EQ(stream.Handshake("localhost", plain.port()), DL_CUT);
    cancel = 0;
  }

  // After a good handshake the server says nothing.
  ScriptedServer quiet([](ScriptedConnection& c, const std::string&) { c.SleepMs(1500); },
                       MakeTlsServerContext(TlsCertificateKind::Good));
  LoopbackSocket sock(quiet.port());
  TlsStream stream(sock.fd(), cancel, 400);
  ASSERT_EQ(stream.Handshake("127.0.0.1", quiet.port()), DL_OK);
  ASSERT_TRUE(stream.SendAll("GET / HTTP/1.1\r\n\r\n", 18));
  char buffer[64];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream.Receive(buffer, sizeof buffer, MSG_PEEK), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  cancel = 1;
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream.Receive(buffer, sizeof buffer, 0), -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
}

TEST_F(TlsStreamTest, HandshakeTrickledByTheServerEndsAtItsOverallLimit) {
  ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 200 OK\r\n\r\n"), MakeTlsServerContext(TlsCertificateKind::Good));
  // A byte every 20 ms: each wait is far below the time-out, while the
  // server's first flight alone (over a kilobyte) would take half a minute.
  TricklingRelay relay(server.port(), 20);
  LoopbackSocket sock(relay.port());
  TlsStream stream(sock.fd(), cancel, 2000, std::chrono::milliseconds(1000));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(stream.Handshake("localhost", relay.port()), DL_NETWORK_ERROR);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST_F(TlsStreamTest, RecordTrickledBelowTlsEndsAtTheReceiveDeadline) {
  // One record of 8 KiB, sent a byte every 20 ms once the handshake is
  // through: every wait ends well within the time-out, while the record would
  // take minutes to become readable.
  std::atomic<TricklingRelay*> relay{nullptr};
  ScriptedServer server(
      [&relay](ScriptedConnection& c, const std::string&) {
        relay.load()->Trickle();
        c.Send(HttpResponse("200 OK", std::string(8192, 'x')));
      },
      MakeTlsServerContext(TlsCertificateKind::Good));
  TricklingRelay trickling(server.port(), 20, TricklingRelay::From::TrickleCall);
  relay = &trickling;
  LoopbackSocket sock(trickling.port());
  TlsStream stream(sock.fd(), cancel, 2000);
  ASSERT_EQ(stream.Handshake("127.0.0.1", trickling.port()), DL_OK);
  ASSERT_TRUE(stream.SendAll("GET / HTTP/1.1\r\n\r\n", 18));
  char buffer[16384];
  for (const int flags : {int{MSG_PEEK}, 0}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(stream.Receive(buffer, sizeof buffer, flags, start + std::chrono::milliseconds(1500)), -1) << flags;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(stream.TimedOut()) << flags;
    EXPECT_GE(took, std::chrono::milliseconds(1400)) << flags;
    EXPECT_LT(took, std::chrono::seconds(3)) << flags;
  }
}

}  // namespace
