// The rules a picture request is built by, on any text: the proxy chosen from
// the environment's values, the no_proxy list, the Referer drawn from a page,
// the User-Agent setting, and the decoding of a compressed body.
//
// Input: proxy value, NUL, no_proxy value, NUL, host, NUL, page address, NUL,
// User-Agent setting, NUL, Content-Encoding value, NUL, the body.
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "fuzz/FuzzInput.h"
#include "net/ContentDecoding.h"
#include "net/ProxyConfig.h"
#include "net/RefererPolicy.h"
#include "net/UserAgent.h"

namespace {

// Bytes that must never reach a request head as they are.
bool FitsAHeader(std::string_view value) {
  for (const char c : value)
    if (c == '\r' || c == '\n' || c == '\0') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input(data, size);
  const std::string proxy(input.Field());
  const std::string bypass(input.Field());
  const std::string host(input.Field());
  const std::string_view page = input.Field();
  const std::string_view agent = input.Field();
  const std::string_view coding = input.Field();
  const std::string_view body = input.Rest();

  const EnvironmentLookup lookup = [&](const char* name) -> const char* {
    const std::string_view variable(name);
    if (variable == "http_proxy" || variable == "https_proxy") return proxy.c_str();
    if (variable == "no_proxy") return bypass.c_str();
    return nullptr;
  };
  for (const char* scheme : {"http", "https"}) {
    ProxyServer server;
    const ProxyChoice choice = ChooseProxy(scheme, host, server, lookup);
    if (choice == ProxyChoice::Http) FUZZ_CHECK(server.port != 0 && !server.host.empty());
    if (choice != ProxyChoice::Direct) FUZZ_CHECK(!server.name.empty());
    if (choice == ProxyChoice::Direct) FUZZ_CHECK(server.name.empty());
    FUZZ_CHECK(BasicAuthorization(server.credentials).rfind("Basic ", 0) == 0);
  }
  NoProxyCovers(bypass, host);

  for (const std::string& target : {"http://" + host + "/a.jpg", "https://" + host + "/a.jpg"}) {
    const std::string referer = RefererFor(page, target);
    FUZZ_CHECK(FitsAHeader(referer));
    FUZZ_CHECK(referer.empty() || referer.rfind("http://", 0) == 0 || referer.rfind("https://", 0) == 0);
    FUZZ_CHECK(referer.find('#') == std::string::npos);
  }
  const std::string chosen = ChooseUserAgent(agent);
  FUZZ_CHECK(FitsAHeader(chosen) && !chosen.empty() && chosen.size() <= USER_AGENT_MAX_BYTES + DefaultUserAgent().size());

  const ContentCoding contentCoding = ReadContentCoding(coding);
  const int in = memfd_create("fuzz-body", MFD_CLOEXEC);
  const int out = memfd_create("fuzz-decoded", MFD_CLOEXEC);
  if (in < 0 || out < 0 || !WriteAllBytes(in, body)) StopOnMachineFailure("memfd");
  constexpr uint64_t MAX_BYTES = 1 << 20;
  uint64_t decoded = 0;
  for (const ContentCoding each : {contentCoding, ContentCoding::Gzip, ContentCoding::Deflate}) {
    if (each == ContentCoding::Identity || each == ContentCoding::Other) continue;
    if (ftruncate(out, 0) != 0 || lseek(out, 0, SEEK_SET) != 0) StopOnMachineFailure("memfd");
    const DecodeEnd end = DecodeFile(in, out, each, MAX_BYTES, decoded);
    FUZZ_CHECK(decoded <= MAX_BYTES);
    FUZZ_CHECK(static_cast<uint64_t>(lseek(out, 0, SEEK_END)) == decoded);
    FUZZ_CHECK(end != DecodeEnd::ReadFailed && end != DecodeEnd::WriteFailed);
  }
  close(in);
  close(out);
  return 0;
}
