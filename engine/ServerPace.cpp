/*
 * Keeps per-server entries only while they matter. Started creates an entry, and Ended calls
 * Forget, which drops it once nothing runs and no pause or wait is pending. ReadyAt combines the
 * pause between starts with a requested wait by taking the later of the two.
 */
#include "engine/ServerPace.h"

ServerPace::Clock::time_point ServerPace::ReadyAt(const Server& s) const {
  // Example: with a delay of 500 ms, a last start at 10 s and a hold until 10.2 s, the server is
  // ready at 10.5 s. A server that never started has no pause, only its wait.
  const Clock::time_point paced = s.hasStarted ? s.lastStart + Delay() : Clock::time_point{};
  return paced > s.notBefore ? paced : s.notBefore;
}

bool ServerPace::MayStart(const std::string& server, Clock::time_point now) const {
  const auto it = m_Servers.find(server);
  // An unknown server has nothing running and no wait, so it may start.
  if (it == m_Servers.end()) return true;
  return !Limited(it->second.running) && ReadyAt(it->second) <= now;
}

bool ServerPace::NeedsIdleWorker(const std::string& server) const {
  if (Delay() > Clock::duration::zero()) return true;
  const auto it = m_Servers.find(server);
  // With no pause, only a server whose wait was ever set needs an idle worker; a default
  // time_point means none was set.
  return it != m_Servers.end() && it->second.notBefore != Clock::time_point{};
}

void ServerPace::Started(const std::string& server, Clock::time_point now) {
  Server& s = m_Servers[server];
  ++s.running;
  s.lastStart = now;
  s.hasStarted = true;
}

void ServerPace::Ended(const std::string& server, Clock::time_point now) {
  const auto it = m_Servers.find(server);
  if (it == m_Servers.end()) return;
  if (it->second.running > 0) --it->second.running;
  Forget(server, now);
}

void ServerPace::HoldUntil(const std::string& server, Clock::time_point until) {
  Server& s = m_Servers[server];
  if (until > s.notBefore) s.notBefore = until;
}

std::optional<ServerPace::Clock::time_point> ServerPace::NextStart(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  for (const auto& [name, s] : m_Servers) {
    if (Limited(s.running)) continue;  // the end of one of its pictures tells
    const Clock::time_point ready = ReadyAt(s);
    if (ready > now && (!next || ready < *next)) next = ready;
  }
  return next;
}

void ServerPace::Forget(const std::string& server, Clock::time_point now) {
  const auto it = m_Servers.find(server);
  // Kept while a picture runs or its pause or wait is still ahead, so that the limit is not lost.
  if (it != m_Servers.end() && it->second.running == 0 && ReadyAt(it->second) <= now) m_Servers.erase(it);
}
