#pragma once
// The one-time request to show the extension to a newly registered user:
// registering sets it in Conf.ini, and the first extension start that finds
// it set clears it and opens the manual at its browser section.
#include <string>

// Asks for the showing. False when Conf.ini cannot be written.
bool SetShowFlag(const std::string& programDir);
// True once after SetShowFlag: the flag was 1 and is now 0. Any other value
// is left as it stands.
bool ConsumeShowFlag(const std::string& programDir);

// The manual's browser section as a file address.
std::string ManualBrowserSectionUrl(const std::string& programDir);
