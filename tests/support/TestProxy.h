#pragma once
// A small http proxy on 127.0.0.1 for the tests, as companies and schools
// run them: a request in absolute form is sent on to its server (in origin
// form) and the answer back; CONNECT opens a tunnel to the server named. It
// can ask for credentials (407) or refuse everything (403), and keeps every
// request head it was given.
#include <string>
#include <vector>

#include "support/ScriptedServer.h"

class TestProxy {
 public:
  enum class Answer { Forward, Refuse };
  // With requiredAuthorization set, a request without exactly that
  // Proxy-Authorization value gets 407.
  explicit TestProxy(Answer answer = Answer::Forward, std::string requiredAuthorization = {});

  // "http://127.0.0.1:PORT", for http_proxy and https_proxy.
  std::string Address() const;
  uint16_t port() const { return m_server.port(); }
  // The first line of every request head the proxy was given, in order.
  std::vector<std::string> RequestLines() const;
  std::vector<std::string> Requests() const { return m_server.Requests(); }

 private:
  ScriptedServer m_server;
};
