#include "app/corvbar/HostSession.h"

#include <nlohmann/json.hpp>

#include "app/corvbar/BrowserGrab.h"
#include "app/corvbar/NativeMessage.h"
#include "app/corvbar/ShowFlag.h"
#include "files/HandoffFile.h"
#include "platform/ManualSection.h"
#include "platform/ProgramDir.h"

namespace {

using nlohmann::json;

// The desktop's opener of addresses, for what the browser itself may not open.
constexpr const char* kDesktopOpener = "/usr/bin/xdg-open";

// A reply never fails to serialise: bytes that are not UTF-8 (a folder's name, say) become U+FFFD.
std::string Reply(const json& reply) { return reply.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string ErrorReply(const std::string& error) { return Reply({{"result", "error"}, {"error", error}}); }

// Corvidane is not running and cannot be started; a grab's file waits at handoffPath.
std::string CannotStartReply(const HostContext& context, const std::string& handoffPath = {}) {
  json reply = {{"result", "cannotStart"}, {"program", MainProgramPath(context.programsDir)}};
  if (!handoffPath.empty()) reply["path"] = handoffPath;
  return Reply(reply);
}

// A string member of the request, or nothing when it is missing or not a string.
const std::string* StringMember(const json& request, const char* name) {
  const auto it = request.find(name);
  return it != request.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

std::string Grab(const json& request, const HostContext& context) {
  const std::string* kindName = StringMember(request, "kind");
  const std::string* html = StringMember(request, "html");
  const std::string* hostname = StringMember(request, "hostname");
  const std::string* pathname = StringMember(request, "pathname");
  if (!kindName || !html || !hostname || !pathname)
    return ErrorReply("grab needs the strings kind, html, hostname and pathname");
  const std::optional<int> kind = GrabKindByName(*kindName);
  if (!kind) return ErrorReply("unknown kind: " + *kindName);
  // The page's protocol and port came later: an extension without them grabs as plain http on the default port.
  const std::string* protocol = StringMember(request, "protocol");
  const std::string* port = StringMember(request, "port");
  // The page's whole address came later still; without it the pictures carry no page.
  const std::string* page = StringMember(request, "page");
  const GrabOutcome outcome =
      GrabSelection({*kind, *html, *hostname, *pathname, protocol ? *protocol : std::string_view(),
                     port ? *port : std::string_view(), page ? *page : std::string_view()},
                    context);
  switch (outcome.result) {
    case GrabOutcome::kNotFound:
      return Reply({{"result", "notFound"}});
    case GrabOutcome::kHandedOver:
      return Reply({{"result", "ok"}, {"path", outcome.path}});
    case GrabOutcome::kCannotWrite:
      return Reply({{"result", "cannotWrite"}, {"path", outcome.path}});
    case GrabOutcome::kCannotStart:
      return CannotStartReply(context, outcome.path);
    case GrabOutcome::kTooMany:
      return Reply({{"result", "tooMany"}, {"limit", HANDOFF_LINES_MAX}});
  }
  return ErrorReply("grab failed");
}

// A request is what the extension sends: one object whose members are all
// strings, a few of them. Anything else is refused as soon as it shows, so
// that a message of brackets or of countless members costs neither time nor
// memory, however long it is.
constexpr int kMaxRequestMembers = 32;
struct NotARequest {};

// The parser's callback for one message: members counted as they come.
class RequestShape {
 public:
  bool operator()(int depth, json::parse_event_t event, const json& parsed) {
    switch (event) {
      case json::parse_event_t::array_start:
        throw NotARequest{};
      case json::parse_event_t::object_start:
        if (depth > 0) throw NotARequest{};
        break;
      case json::parse_event_t::key:
        if (++m_nMembers > kMaxRequestMembers) throw NotARequest{};
        break;
      case json::parse_event_t::value:
        if (depth > 0 && !parsed.is_string()) throw NotARequest{};
        break;
      default:
        break;
    }
    return true;
  }

 private:
  int m_nMembers = 0;
};

}  // namespace

std::string HandleHostRequest(const std::string& message, const HostContext& context) {
  json request;
  try {
    RequestShape shape;
    request = json::parse(
        message, [&shape](int depth, json::parse_event_t event, json& parsed) { return shape(depth, event, parsed); },
        /*allow_exceptions=*/false);
  } catch (const NotARequest&) {
    return ErrorReply("malformed message: not an object of at most " + std::to_string(kMaxRequestMembers) +
                      " strings");
  }
  if (request.is_discarded()) return ErrorReply("malformed message: not JSON");
  const std::string* command = request.is_object() ? StringMember(request, "command") : nullptr;
  if (!command) return ErrorReply("malformed message: no command");
  if (*command == "grab") return Grab(request, context);
  if (*command == "launch") {
    // Without a file: a program already running raises its window by its own single-instance rule.
    if (!context.launch(MainProgramPath(context.programsDir), {})) return CannotStartReply(context);
    return Reply({{"result", "ok"}});
  }
  if (*command == "start") {
    json reply = {{"result", "ok"}};
    if (ConsumeShowFlag(context.programDir)) reply["manual"] = ManualBrowserSectionUrl(context.programDir);
    return Reply(reply);
  }
  if (*command == "openManual") {
    // The address is our own manual's: of the request only the choice among its sections reaches the command.
    const std::string* asked = StringMember(request, "section");
    const std::string section = asked ? *asked : "browser";
    if (!IsManualSection(section)) return ErrorReply("unknown section of the manual");
    if (!context.launch(kDesktopOpener, {ManualSectionForOpener(context.programDir, section)}))
      return ErrorReply("cannot open the manual");
    return Reply({{"result", "ok"}});
  }
  return ErrorReply("unknown command: " + *command);
}

int ServeBrowser(std::FILE* in, std::FILE* out, const HostContext& context) {
  std::string message;
  for (;;) {
    switch (ReadNativeMessage(in, message)) {
      case NativeRead::kEnd:
        return 0;
      case NativeRead::kTooLarge:
        WriteNativeMessage(out, Reply({{"result", "tooLarge"}, {"limit", NATIVE_MESSAGE_MAX}}));
        return 1;
      case NativeRead::kTruncated:
        WriteNativeMessage(out, ErrorReply("message cut short"));
        return 1;
      case NativeRead::kMessage:
        if (!WriteNativeMessage(out, HandleHostRequest(message, context))) return 1;
        break;
    }
  }
}
