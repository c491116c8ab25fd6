#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace SimulatedDesktop {

// The daemon as a child process: its standard error goes to a file, its
// "listening" line is awaited with a bound.
class DesktopDaemonProcess {
 public:
  // `mode` ("run") comes before the options; standard input is a pipe the
  // test writes (`send`) and closes (`closeInput`). Each "NAME=value" of
  // `environment` takes the place of this process's NAME in the daemon's.
  DesktopDaemonProcess(const tolvane::testing::TemporaryFolder& folder, std::vector<std::string> extra,
                       std::string mode = {}, const std::vector<std::string>& environment = {})
      : socket_((folder / "world.sock").string()), errors_((folder / "daemon.err").string()) {
    int output[2];
    int input[2];
    EXPECT_EQ(::pipe2(output, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(input, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> arguments{TOLVANE_DESKTOP_PROGRAM};
    if (!mode.empty()) arguments.push_back(mode);
    arguments.insert(arguments.end(), {"--socket", socket_});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
      std::string entry(*variable);
      auto replaced = [&](const std::string& chosen) {
        return chosen.substr(0, chosen.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
      };
      if (std::none_of(environment.begin(), environment.end(), replaced)) variables.push_back(std::move(entry));
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    EXPECT_EQ(::posix_spawn(&pid_, TOLVANE_DESKTOP_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(output[1]);
    ::close(input[0]);
    output_ = output[0];
    input_ = input[1];
  }
  ~DesktopDaemonProcess() {
    stop(SIGKILL);
    ::close(output_);
    closeInput();
  }
  void send(const std::string& line) const {
    std::string text = line + "\n";
    EXPECT_EQ(::write(input_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
  }
  // Waits (at most the wait bound) until its standard error holds `text`.
  bool waitForError(const std::string& text) const {
    return tolvane::testing::waitUntil([&] { return errors().find(text) != std::string::npos; });
  }
  DesktopDaemonProcess(const DesktopDaemonProcess&) = delete;
  DesktopDaemonProcess& operator=(const DesktopDaemonProcess&) = delete;

  // Waits (at most the wait bound) for the line the daemon prints once it listens.
  bool waitUntilListening() {
    std::string text;
    auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
    while (text.find('\n') == std::string::npos) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd ready{output_, POLLIN, 0};
      if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return false;
      char buffer[256];
      auto got = ::read(output_, buffer, sizeof buffer);
      if (got <= 0) return false;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    return text == "tolvane-desktop: listening on " + socket_ + "\n";
  }
  // Ends the daemon with `signal` and returns its wait status.
  int stop(int signal) {
    if (pid_ <= 0) return status_;
    ::kill(pid_, signal);
    ::waitpid(pid_, &status_, 0);
    pid_ = 0;
    return status_;
  }
  std::string errors() const {
    std::ifstream file(errors_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }
  const std::string& socket() const { return socket_; }
  pid_t pid() const { return pid_; }

 private:
  std::string socket_;
  std::string errors_;
  pid_t pid_ = 0;
  int output_ = -1;
  int input_ = -1;
  int status_ = 0;
};

}  // namespace SimulatedDesktop
