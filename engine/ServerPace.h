#pragma once
// How fast the dispatcher may go with each picture server ("host:port"): at
// most a number of pictures at once, a pause between the starts of two
// pictures, and a wait that a server limiting its rate asked for (429, 503),
// during which none of its pictures start. Servers are told apart by name;
// other servers are never held by one's rules. Plain bookkeeping of the
// user-interface thread: the caller tells it what starts and ends, and asks
// when to look again.
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>

class ServerPace {
 public:
  using Clock = std::chrono::steady_clock;

  // The settings are read live, as the dispatcher's others: connections below
  // 1 counts as 1, from unlimitedFrom on (the number of workers) as no limit
  // (a worker also holds the next task behind its download), a delay below 0
  // as none.
  ServerPace(const int& connections, const int& delayMs, int unlimitedFrom)
      : m_nConnections(connections), m_nDelayMs(delayMs), m_nUnlimitedFrom(unlimitedFrom) {}

  // Whether a picture of server may start at now.
  bool MayStart(const std::string& server, Clock::time_point now) const;
  // Whether a picture of server must start on a worker with nothing else to
  // do, so that it starts when it is handed over: a pause between starts, or
  // a wait asked for, is kept to the letter.
  bool NeedsIdleWorker(const std::string& server) const;
  void Started(const std::string& server, Clock::time_point now);
  void Ended(const std::string& server, Clock::time_point now);
  // No picture of server starts before until.
  void HoldUntil(const std::string& server, Clock::time_point until);
  // The earliest moment after now at which a server now held back by its
  // pause or wait may start again; none when no server is so held.
  std::optional<Clock::time_point> NextStart(Clock::time_point now) const;

 private:
  struct Server {
    int running = 0;
    Clock::time_point lastStart{};
    Clock::time_point notBefore{};
    bool hasStarted = false;
  };
  bool Limited(int running) const {
    return m_nConnections < m_nUnlimitedFrom && running >= (m_nConnections < 1 ? 1 : m_nConnections);
  }
  Clock::duration Delay() const { return std::chrono::milliseconds(m_nDelayMs < 0 ? 0 : m_nDelayMs); }
  // The moment server may start next by its pause and its wait.
  Clock::time_point ReadyAt(const Server& s) const;
  // A server nothing is remembered for any more is forgotten.
  void Forget(const std::string& server, Clock::time_point now);

  const int& m_nConnections;
  const int& m_nDelayMs;
  const int m_nUnlimitedFrom;
  std::unordered_map<std::string, Server> m_Servers;
};
