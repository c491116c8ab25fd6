// What the daemon program prints and hands on: a peer's texts cannot forge
// a line of its output or steer the terminal, and the application `run`
// starts inherits no descriptor of the daemon's.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopDaemonProcess.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop {
namespace {

std::string outputFileText(const std::filesystem::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string outputFrame(const std::string& payload) {
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((payload.size() >> shift) & 0xFFU));
  return frame + payload;
}

// A JSON string's text for `text` (quotes, backslashes and controls
// escaped).
std::string outputJSONString(const std::string& text) {
  std::string coded = "\"";
  for (char character : text) {
    if (character == '"' || character == '\\') {
      coded += '\\';
      coded += character;
    } else if (static_cast<unsigned char>(character) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(character)));
      coded += escaped;
    } else {
      coded += character;
    }
  }
  return coded + "\"";
}

// A peer sends an unknown kind, a one-way message of an unknown name and a
// pasteboard write whose name holds a line feed and terminal controls: the
// daemon's output shows each with its controls escaped, and no line the
// peer's text would start.
TEST(DaemonOutputTest, APeersTextIsEscapedInEveryLineOfTheDaemon) {
  tolvane::testing::TemporaryFolder folder("tolvane-output");
  DesktopDaemonProcess daemon(folder,
                              {"--allow", std::filesystem::read_symlink("/proc/self/exe").parent_path().string()});
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  const auto& socket = daemon.socket();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  int peer = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(::connect(peer, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const std::string forged = "\n[desktop] forged\x1b[2J\x07\xc2\x9b";
  const std::string pasteboard = outputJSONString("board" + forged);
  std::string frames;
  frames += outputFrame(R"({"id":1,"kind":)" + outputJSONString("kind" + forged) +
                        R"(,"name":"platformVersion","arguments":"{}"})");
  frames +=
      outputFrame(R"({"id":2,"kind":"post","name":)" + outputJSONString("name" + forged) + R"(,"arguments":"{}"})");
  const std::string clear = R"({"pid":)" + std::to_string(::getpid()) + R"(,"pasteboard":)" + pasteboard + "}";
  frames +=
      outputFrame(R"({"id":3,"kind":"query","name":"clearPasteboard","arguments":)" + outputJSONString(clear) + "}");
  ASSERT_EQ(::send(peer, frames.data(), frames.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frames.size()));
  // The reply to the last one: everything before it was handled.
  char header[4];
  pollfd ready{peer, POLLIN, 0};
  auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(tolvane::testing::kWaitBound);
  ASSERT_GT(::poll(&ready, 1, static_cast<int>(bound.count())), 0);
  ASSERT_EQ(::recv(peer, header, sizeof header, MSG_WAITALL), 4);
  ::close(peer);
  EXPECT_TRUE(tolvane::testing::waitUntil([&] {
    return daemon.errors().find("board\\n[desktop] forged") != std::string::npos;
  })) << daemon.errors();
  EXPECT_EQ(daemon.stop(SIGTERM), 0);

  auto errors = daemon.errors();
  const std::string escaped = "\\n[desktop] forged\\x1b[2J\\x07\\u009b";
  for (const auto& expected : {"The world ignored a frame of unknown kind \"kind" + escaped + "\"",
                               "No world request is named \"name" + escaped + "\"", "board" + escaped}) {
    EXPECT_NE(errors.find(expected), std::string::npos) << expected << "\n" << errors;
  }
  EXPECT_EQ(errors.find("\n[desktop] forged"), std::string::npos) << errors;
  EXPECT_EQ(errors.find('\x1b'), std::string::npos) << errors;
  EXPECT_EQ(errors.find('\x07'), std::string::npos) << errors;
  EXPECT_EQ(errors.find("\xc2\x9b"), std::string::npos) << errors;
}

// `run` hands the application standard input, output and error alone: the
// daemon's listening socket, its peers' connections and its own
// descriptors stay in the daemon.
TEST(DaemonOutputTest, TheApplicationRunStartsInheritsNoDescriptorOfTheDaemon) {
  tolvane::testing::TemporaryFolder folder("tolvane-output");
  std::ofstream(folder / "seed.json") << R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}]})";
  const auto listing = folder / "descriptors";
  const auto application = folder / "application";
  // `ls` itself opens one descriptor (3) for the folder it lists.
  std::ofstream(application) << "#!/bin/sh\nexec /bin/ls /proc/self/fd > '" << listing.string() << "'\n";
  ::chmod(application.c_str(), 0700);
  DesktopDaemonProcess daemon(
      folder, {"--seed", (folder / "seed.json").string(), "--application", application.string()}, "run");
  ASSERT_TRUE(daemon.waitUntilListening()) << daemon.errors();
  // The application's end ends the run (the daemon's own waits are bounded).
  int status = daemon.stop(0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << daemon.errors();
  std::istringstream listed(outputFileText(listing));
  std::set<std::string> descriptors;
  for (std::string entry; listed >> entry;) descriptors.insert(entry);
  EXPECT_EQ(descriptors, (std::set<std::string>{"0", "1", "2", "3"})) << daemon.errors();
}

}  // namespace
}  // namespace SimulatedDesktop
