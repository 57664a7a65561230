/*
 * Builds the User-Agent value once per process from the machine name uname reports. It also
 * chooses between a configured agent, trimmed and checked, and that default.
 */
#include "net/UserAgent.h"

#include <sys/utsname.h>

#include "core/BuildSettings.h"

const std::string& DefaultUserAgent() {
  static const std::string s_agent = [] {
    // Browsers name the machine the system runs on.
    utsname system{};
    // A failed uname or an empty machine field falls back to x86_64, so the agent always names a
    // machine.
    const std::string machine = uname(&system) == 0 && *system.machine ? system.machine : "x86_64";
    return "Mozilla/5.0 (X11; Linux " + machine + ") Corvidane/" + PROJECT_VERSION;
  }();
  return s_agent;
}

std::string ChooseUserAgent(std::string_view configured) {
  while (!configured.empty() && (configured.front() == ' ' || configured.front() == '\t')) configured.remove_prefix(1);
  while (!configured.empty() && (configured.back() == ' ' || configured.back() == '\t')) configured.remove_suffix(1);
  if (configured.empty() || configured.size() > USER_AGENT_MAX_BYTES) return DefaultUserAgent();
  for (const char c : configured)
    if ((c < ' ' && c != '\t') || c == 0x7f || static_cast<unsigned char>(c) > 0x7f) return DefaultUserAgent();
  return std::string(configured);
}
