/*
 * Supplies the program's defaults behind `Environment`: each resolver uses the member a caller has
 * set and otherwise falls back to the platform. The process table reads /proc afresh on every call
 * and keeps nothing, so a process may end between the listing and a later question about it. Such
 * a question is then answered with nothing, not an error. Sessions are wrapped so that the job
 * sees only sending and cancelling.
 */
#include "Updater/Environment.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "CoreServices/LaunchServices.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/POSIXError.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"

namespace tolvane::Updater {

namespace {

class XPCAgentSession final : public AgentSession {
 public:
  explicit XPCAgentSession(::XPC::XPCSession session) : session_(std::move(session)) {}
  void send(std::string payload) override { session_.send(std::move(payload)); }
  void cancel(const std::string& reason) override { session_.cancel(reason); }

 private:
  ::XPC::XPCSession session_;
};

// The whole name must be a number: "12" gives 12, while "self" and "12a" give nothing. Ids below 1
// are refused because `kill` takes 0 and negative values as process groups.
std::optional<pid_t> processNumber(std::string_view name) {
  pid_t pid = 0;
  const auto* end = name.data() + name.size();
  auto [last, error] = std::from_chars(name.data(), end, pid);
  if (error != std::errc() || last != end || pid < 1) return std::nullopt;
  return pid;
}

// The machine's processes through /proc.
class ProcProcessTable final : public ProcessTable {
 public:
  std::optional<std::vector<pid_t>> processIdentifiers() const override {
    DIR* folder = ::opendir("/proc");
    if (folder == nullptr) return std::nullopt;
    std::vector<pid_t> found;
    while (const dirent* entry = ::readdir(folder)) {
      if (auto pid = processNumber(entry->d_name)) found.push_back(*pid);
    }
    ::closedir(folder);
    return found;
  }

  std::optional<uid_t> userOf(pid_t pid) const override {
    std::string path = "/proc/" + std::to_string(pid) + "/status";
    int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) return std::nullopt;
    // "Uid:" comes in the first kilobyte or two of the file.
    char buffer[4096];
    ssize_t length = ::read(descriptor, buffer, sizeof buffer);
    ::close(descriptor);
    if (length <= 0) return std::nullopt;
    std::string_view text(buffer, static_cast<std::size_t>(length));
    // The newline in the pattern ties the match to the start of a line, and the 5 skips it
    // together with "Uid:". From "\nUid:\t1000\t0" the first number, 1000, is read, which is the
    // real user; the effective one follows it.
    auto start = text.find("\nUid:");
    if (start == std::string_view::npos) return std::nullopt;
    start += 5;
    while (start < text.size() && (text[start] == '\t' || text[start] == ' ')) ++start;
    auto stop = text.find_first_of("\t \n", start);
    // Without a separator after it the number may be cut off by the buffer's end, and a shortened
    // id would name another user.
    if (stop == std::string_view::npos) return std::nullopt;
    uid_t user = 0;
    auto [last, error] = std::from_chars(text.data() + start, text.data() + stop, user);
    if (error != std::errc() || last != text.data() + stop) return std::nullopt;
    return user;
  }

  std::optional<std::string> executableOf(pid_t pid) const override {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buffer[4096];
    // `readlink` writes no closing NUL, so the returned length alone bounds the text. For an
    // executable deleted since its start Linux appends " (deleted)", which leaves the start of the
    // path fit for prefix comparison.
    ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 1) return std::nullopt;
    return std::string(buffer, static_cast<std::size_t>(length));
  }

  pid_t currentProcess() const override { return ::getpid(); }
  uid_t currentUser() const override { return ::getuid(); }
  int kill(pid_t pid, int signal) const override { return ::kill(pid, signal); }
};

}  // namespace

std::shared_ptr<AgentSession> agentSession(::XPC::XPCSession session) {
  return std::make_shared<XPCAgentSession>(std::move(session));
}

std::shared_ptr<const ProcessTable> procProcessTable() {
  static Foundation::NoDestructor<std::shared_ptr<const ProcessTable>> table(std::make_shared<ProcProcessTable>());
  return *table;
}

AppKit::NSWorkspace Environment::resolvedWorkspace() const {
  return workspace ? *workspace : AppKit::NSWorkspace::shared();
}

std::int32_t Environment::registerApplication(const Foundation::URL& url) const {
  // The `true` asks for a new registration even when the bundle is already registered.
  return registerURL ? registerURL(url, true) : CoreServices::LSRegisterURL(url, true);
}

Async<Foundation::AnyError> Environment::open(Foundation::URL url, std::vector<std::string> arguments) const {
  if (openApplication) {
    auto opening = openApplication(url, std::move(arguments));
    co_return co_await std::move(opening);
  }
  auto workspace = resolvedWorkspace();
  // No time limit: the workspace answers every open request, with the
  // application or an error.
  auto opening = withCheckedContinuation<Foundation::AnyError>(
      "openApplication", [workspace, url](Continuation<Foundation::AnyError> continuation) {
        workspace.openApplication(
            url, AppKit::NSWorkspaceOpenConfiguration{},
            [continuation](Foundation::AnyError error) { continuation.resume(std::move(error)); });
      });
  co_return co_await std::move(opening);
}

Foundation::URL Environment::diskImageTool() const {
  if (diskImageToolPath) return Foundation::URL::fileURL(*diskImageToolPath);
  const char* search = std::getenv("PATH");
  // The fallback list serves only an unset PATH; one that is set but empty skips the loop and ends
  // in ENOENT.
  std::string_view path = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
  while (!path.empty()) {
    auto colon = path.find(':');
    auto folder = path.substr(0, colon);
    // The rest is cut off before the entry is judged, so `continue` still moves on. With
    // "bin:/usr/bin" the relative "bin" is passed over, which keeps the working directory out of
    // the search, and "/usr/bin/hdiutil" is tried next.
    path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
    if (folder.empty() || folder.front() != '/') continue;
    std::string candidate = std::string(folder) + "/hdiutil";
    if (::access(candidate.c_str(), X_OK) == 0) return Foundation::URL::fileURL(candidate);
  }
  Foundation::throwPOSIXError(ENOENT);
}

// The reference outlives the temporary pointer returned here, because the static in
// `procProcessTable()` keeps the table alive; a table set in `processes` lasts only as long as its
// owners hold it.
const ProcessTable& Environment::processTable() const { return processes ? *processes : *procProcessTable(); }

}  // namespace tolvane::Updater
