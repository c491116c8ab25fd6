// A service for the two-process tests of the XPC sessions. Spawned from a
// bundle-shaped folder, it serves its client: "AppMenuBar" is answered with
// one menu titled with this process's identifier, "ObserveMenuBarChange"
// sends an event back, "StartSnippetInjection" is answered later through a
// handed-off reply, "WorkspaceSummary" is never answered, and
// "PressMenuItem" with the path ["garbage"] or ["oversized"] writes a broken
// frame. "WorkspaceAppContextNodeDetail" names a file by its node id: while
// the file is missing the service writes its process id there and never
// answers; once it exists, the answer's id is the service's process id. With the arguments "connect <name>" it is
// instead a client of the named service <name> and exits 0 when a request was answered, 3 when the session was invalid,
// 4 otherwise. With "connect-then-exec <name> <program>" it connects to the named service <name> on a descriptor
// that stays open across exec, waits until it is accepted and executes <program> with "speak <descriptor>"; with
// "speak <descriptor>" it sends one request on that connection and exits as "connect" does. With "send-and-exit <name>"
// it sends one one-way frame once accepted and exits 0 at once.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPCRichError+Code.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCListener.hpp"

namespace {

using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;
namespace Received = tolvane::XPCReceivedMessage;

// The session that the handlers answer on; reset before the process ends.
std::optional<XPC::XPCSession> session;

template <class T>
std::optional<T> tryDecode(const XPC::XPCReceivedMessage& message) {
  try {
    return Received::decode<T>(message);
  } catch (const tolvane::DecodingError&) {
    return std::nullopt;
  }
}

void writeRaw(const std::string& bytes) {
  // The session's own writes are idle while the test waits for this.
  if (write(XPC::kServiceConnectionDescriptor, bytes.data(), bytes.size()) < 0) std::perror("write");
}

void handle(const XPC::XPCReceivedMessage& message) {
  if (auto request = tryDecode<Request::AppMenuBar>(message)) {
    Response::AppMenuBar::Menu menu{"m", std::to_string(getpid()), {}};
    Received::reply(message, Response::AppMenuBar({menu}, std::nullopt));
  } else if (tryDecode<Request::ObserveMenuBarChange>(message)) {
    tolvane::XPCSession::send(*session, Response::SnippetInjectionCompleted("observed", {}));
  } else if (auto start = tryDecode<Request::StartSnippetInjection>(message)) {
    auto later = message.handoffReply();
    std::thread([later, operationId = start->operationId]() {
      Response::InjectSnippet reply;
      reply.status = Response::InjectSnippet::Status::succeeded;
      reply.failureMessage = operationId;
      Received::reply(later, reply);
    }).detach();
  } else if (auto detail = tryDecode<Request::WorkspaceAppContextNodeDetail>(message)) {
    if (std::ifstream(detail->nodeId)) {
      Response::WorkspaceAppContextNodeDetail reply;
      reply.id = std::to_string(getpid());
      Received::reply(message, reply);
    } else {
      // Written whole under another name first, so the test never reads half of it.
      std::string partial = detail->nodeId + ".partial";
      std::ofstream(partial) << getpid();
      std::rename(partial.c_str(), detail->nodeId.c_str());
    }
  } else if (auto press = tryDecode<Request::PressMenuItem>(message)) {
    if (press->path == std::vector<std::string>{"garbage"}) {
      // A frame of 9 bytes whose kind is unknown.
      writeRaw(std::string("\0\0\0\x09\x7f\0\0\0\0\0\0\0\0", 13));
    } else if (press->path == std::vector<std::string>{"oversized"}) {
      writeRaw(std::string("\x01\x10\0\0", 4));
    }
  }
}

int connect(const std::string& name) {
  try {
    auto client = XPC::XPCSession::machService(name);
    client.activate();
    tolvane::XPCSession::sendSync<Response::AppMenuBar>(client, Request::AppMenuBar(getpid(), true));
    return 0;
  } catch (const XPC::XPCRichError& error) {
    return tolvane::XPCRichError::code(error) == 4099 ? 3 : 4;
  }
}

int speak(int descriptor) {
  try {
    auto client = XPC::XPCSession::peer(descriptor);
    client.activate();
    tolvane::XPCSession::sendSync<Response::AppMenuBar>(client, Request::AppMenuBar(getpid(), true));
    return 0;
  } catch (const XPC::XPCRichError& error) {
    return tolvane::XPCRichError::code(error) == 4099 ? 3 : 4;
  }
}

// Connects to the named service `name` on a descriptor that stays open
// across exec and returns it once the listener has accepted this program;
// -3 when it was refused, -4 when it could not connect.
int connectAccepted(const std::string& name) {
  std::string path;
  try {
    path = XPC::serviceSocketPath(name);
  } catch (const XPC::XPCRichError&) {
    return -4;
  }
  // Without close-on-exec: the connection outlives this program.
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (descriptor < 0) return -4;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return -4;
  // The greeting (13 bytes) says the listener has checked this program and
  // accepted it. No time limit: the listener greets or closes each peer it
  // accepts, and the test waits for this process.
  char greeting[13];
  std::size_t received = 0;
  while (received < sizeof greeting) {
    ssize_t count = ::read(descriptor, greeting + received, sizeof greeting - received);
    if (count <= 0) return -3;
    received += static_cast<std::size_t>(count);
  }
  return descriptor;
}

int connectThenExec(const std::string& name, const std::string& program) {
  int descriptor = connectAccepted(name);
  if (descriptor < 0) return -descriptor;
  std::string verb = "speak";
  std::string number = std::to_string(descriptor);
  std::string executed = program;
  char* argv[] = {executed.data(), verb.data(), number.data(), nullptr};
  ::execv(executed.c_str(), argv);
  std::perror("execv");
  return 4;
}

// Sends one one-way frame (payload "{}") once accepted and exits at once.
int sendAndExit(const std::string& name) {
  int descriptor = connectAccepted(name);
  if (descriptor < 0) return -descriptor;
  // Length 11, kind 1 (one-way), message number 0, "{}".
  std::string frame("\0\0\0\x0b\x01\0\0\0\0\0\0\0\0{}", 15);
  return ::write(descriptor, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size()) ? 0 : 4;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "connect") return connect(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "connect-then-exec") return connectThenExec(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "speak") return speak(std::stoi(argv[2]));
  if (argc == 3 && std::string(argv[1]) == "send-and-exit") return sendAndExit(argv[2]);
  XPC::runService([](const XPC::XPCSession& served) {
    session = served;
    served.setIncomingMessageHandler(handle);
  });
  session.reset();
  return 0;
}
