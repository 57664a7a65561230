#pragma once
// The User-Agent pages and pictures are asked for with: a current desktop
// browser's form that also names Corvidane and its version, so that servers
// refusing old browsers serve it and their logs still say who asked.
#include <cstddef>
#include <string>
#include <string_view>

// The page fetch's agent of old, sent when modern requests are turned off.
constexpr const char* PLAIN_PAGE_USER_AGENT = "Corvidane";

// "Mozilla/5.0 (X11; Linux <machine>) Corvidane/<version>".
const std::string& DefaultUserAgent();

// The longest agent a setting may name.
constexpr size_t USER_AGENT_MAX_BYTES = 512;

// The agent to send: configured, without the blanks around it, when it is set
// and can stand in a header field (printable ASCII and blanks, at most
// USER_AGENT_MAX_BYTES), else the default one.
std::string ChooseUserAgent(std::string_view configured);
