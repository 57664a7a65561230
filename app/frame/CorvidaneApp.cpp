#include "app/frame/CorvidaneApp.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include "app/frame/MainFrame.h"
#include "core/HandoffKind.h"
#include "core/Messages.h"
#include "engine/DroppedText.h"
#include "files/HandoffFile.h"
#include "platform/ProgramDir.h"
#include "platform/WindowMessage.h"

namespace {

// A running instance that has just started may not listen yet: it is asked again for a while.
constexpr auto kAnswerWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(100);

bool AskRepeatedly(const std::function<bool()>& ask) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    if (ask()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kRetryPause);
  }
}

std::string ProgramDirOrDefault(const std::string& programDir) {
  return programDir.empty() ? ProgramDirectory() : programDir;
}

// A number for handed-over addresses whose links file does not exist yet. A
// browser's links grab of this second draws HandoffNumber(now) and appends to
// its file: the addresses step past that number and past every file that
// exists, so that they never join another grab's list.
int UnusedLinksNumber(const std::string& dir) {
  const int drawn = HandoffNumber(std::time(nullptr));
  for (int step = 1; step <= HANDOFF_NUMBER_MAX; ++step) {
    const int number = (drawn + step) % (HANDOFF_NUMBER_MAX + 1);
    std::error_code error;
    const auto status = std::filesystem::symlink_status(HandoffFilePath(dir, HANDOFF_LINKS, number), error);
    if (status.type() == std::filesystem::file_type::not_found) return number;
  }
  return drawn;
}

// Only a hand-off file of the program directory is ever read (and deleted).
std::optional<HandoffFileRef> AcceptFromCommandLine(const std::string& file, const std::string& programDir) {
  if (file.empty()) return std::nullopt;
  std::optional<HandoffFileRef> ref = AcceptHandoffPath(file, ProgramDirOrDefault(programDir));
  if (!ref)
    std::cerr << "Corvidane: " << file
              << " is not a hand-off file (<number>.pdd or <number>.wdd) in the program directory; it is left alone\n";
  return ref;
}

}  // namespace

CCorvidaneApp::CCorvidaneApp() = default;

CCorvidaneApp::~CCorvidaneApp() { ExitInstance(); }

bool CCorvidaneApp::LockInstance() {
  // Only a running instance stops this one; a lock that cannot be made at all
  // (no usable runtime folder) does not keep the program from starting.
  return m_hInstanceMutex.Acquire(kInstanceMutexName) || !m_hInstanceMutex.HeldElsewhere();
}

namespace {

// The same rule as a link dropped on the drop window: http or https, no control characters, not too long.
// (Whether it names a picture or a page does not matter here.)
bool IsWebAddress(const std::string& arg) {
  return DecodeDroppedText(arg, false, true).kind != DroppedLink::NOTHING;
}

}  // namespace

std::string CCorvidaneApp::FileFromArguments(const std::vector<std::string>& arguments) {
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg.empty() || arg[0] == '-' || IsWebAddress(arg)) continue;
    return arg;
  }
  return {};
}

std::vector<std::string> CCorvidaneApp::WebAddressesFromArguments(const std::vector<std::string>& arguments) {
  std::vector<std::string> addresses;
  for (size_t i = 1; i < arguments.size(); ++i)
    if (IsWebAddress(arguments[i])) addresses.push_back(arguments[i]);
  return addresses;
}

bool CCorvidaneApp::InitInstance(const std::vector<std::string>& arguments, const std::string& programDir) {
  // The named file is a hand-off list, never opened as a document.
  const std::optional<HandoffFileRef> handoff = AcceptFromCommandLine(FileFromArguments(arguments), programDir);

  m_pMainWnd = std::make_unique<CMainFrame>(programDir);
  QObject::connect(m_pMainWnd.get(), &CMainFrame::frameClosed, QCoreApplication::instance(),
                   &QCoreApplication::quit, Qt::QueuedConnection);
  ListenForHandoffs();
  m_pMainWnd->ActivateFrame(handoff ? handoff->path : std::string());
  m_pMainWnd->GrabAddresses(WebAddressesFromArguments(arguments));
  return true;
}

void CCorvidaneApp::ListenForHandoffs() {
  CMainFrame* frame = m_pMainWnd.get();
  // The channel's thread only posts; the frame raises itself and shows the hand-off on its own thread.
  const bool listening = m_Channel.Listen([frame](const HandoffRequest& request) {
    QMetaObject::invokeMethod(frame, [frame] { frame->RaiseFrame(); }, Qt::QueuedConnection);
    if (request.op == HandoffRequest::kHandoff)
      PostMessageTo(frame, WM_HANDOFF, static_cast<uintptr_t>(request.kind), request.number);
    if (request.op == HandoffRequest::kGrab)
      QMetaObject::invokeMethod(
          frame, [frame, request] { frame->GrabHandoffFile(request.kind, request.number); }, Qt::QueuedConnection);
  });
  if (!listening) std::cerr << "Corvidane: other programs cannot reach this one (no hand-off channel)\n";
}

int CCorvidaneApp::ExitInstance(int exitCode) {
  // The channel's thread posts to the frame: it ends first.
  m_Channel.Close();
  m_pMainWnd.reset();
  m_hInstanceMutex.Release();
  return exitCode;
}

int CCorvidaneApp::PassToRunningInstance(const std::vector<std::string>& arguments, const std::string& programDir) {
  std::cerr << kAlreadyRunning << "\n";
  const std::vector<std::string> addresses = WebAddressesFromArguments(arguments);
  if (!addresses.empty()) {
    // The addresses travel as a hand-off file of links, which the running window reads, deletes and grabs.
    const std::string dir = ProgramDirOrDefault(programDir);
    const int number = UnusedLinksNumber(dir);
    const std::string path = HandoffFilePath(dir, HANDOFF_LINKS, number);
    if (!WriteHandoffFile(dir, HANDOFF_LINKS, number, addresses)) {
      std::cerr << "Corvidane: cannot write " << path << ": " << std::strerror(errno)
                << "; the addresses were not handed over\n";
      return 1;
    }
    if (!AskRepeatedly([&] { return AskMainProgramToGrab(HANDOFF_LINKS, number); })) {
      std::cerr << "Corvidane: the running Corvidane did not answer; the addresses wait in " << path << "\n";
      return 1;
    }
  }
  const std::string file = FileFromArguments(arguments);
  const std::optional<HandoffFileRef> handoff = AcceptFromCommandLine(file, programDir);
  if (!handoff) {
    // Handed addresses raise the window already.
    if (addresses.empty()) AskRepeatedly(AskMainProgramToRaise);
    return 0;
  }
  if (!AskRepeatedly([&] { return NotifyMainProgram(handoff->kind, handoff->number); }))
    std::cerr << "Corvidane: the running Corvidane did not answer; " << file << " waits for it\n";
  return 0;
}
