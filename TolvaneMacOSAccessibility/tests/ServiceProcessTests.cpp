// The helper program as a process: spawned as a bundled service is, with the
// client's end of a socket pair at descriptor 3, its standard error read
// through a pipe. These run on real time and wait for lines or the exit with
// a bound that only keeps a broken test from hanging.

#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "ApplicationServicesTesting/FakeWindowListService.hpp"
#include "HelperProcess.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCSession.hpp"

namespace {

using namespace tolvane::MacOSAccessibility::testing;

// Returns the names that an ELF program defines in its dynamic symbol table
// (what `readelf --dyn-syms` lists as defined), none when it cannot be read.
// Only the headers and the two tables are read: the program is large.
std::set<std::string> serviceProcessDynamicSymbols(const std::filesystem::path& program) {
  std::ifstream file(program, std::ios::binary);
  auto readAt = [&file](std::uint64_t offset, void* into, std::size_t size) {
    file.seekg(static_cast<std::streamoff>(offset));
    return static_cast<bool>(file.read(static_cast<char*>(into), static_cast<std::streamsize>(size)));
  };
  std::set<std::string> names;
  Elf64_Ehdr header{};
  if (!readAt(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != ELFCLASS64) {
    return names;
  }
  auto section = [&](std::size_t index) {
    Elf64_Shdr shdr{};
    if (index >= header.e_shnum || !readAt(header.e_shoff + index * sizeof shdr, &shdr, sizeof shdr)) {
      return std::optional<Elf64_Shdr>();
    }
    return std::optional<Elf64_Shdr>(shdr);
  };
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    auto symbols = section(i);
    if (!symbols || symbols->sh_type != SHT_DYNSYM) continue;
    auto strings = section(symbols->sh_link);
    if (!strings) return names;
    std::vector<Elf64_Sym> table(symbols->sh_size / sizeof(Elf64_Sym));
    std::string text(strings->sh_size, '\0');
    if (!readAt(symbols->sh_offset, table.data(), table.size() * sizeof(Elf64_Sym)) ||
        !readAt(strings->sh_offset, text.data(), text.size())) {
      return names;
    }
    for (const auto& symbol : table) {
      if (symbol.st_shndx == SHN_UNDEF || symbol.st_name >= text.size()) continue;
      names.emplace(text.c_str() + symbol.st_name);
    }
  }
  return names;
}

TEST(ServiceProcessTests, TheProgramExportsItsFiveBuildIdentityFunctionsByName) {
  auto exported = serviceProcessDynamicSymbols(TOLVANE_ACCESSIBILITY_PROGRAM);
  for (const char* name : {"_build_identifier", "_build_flavor", "_build_version", "_build_number", "_build_urlScheme"})
    EXPECT_TRUE(exported.contains(name)) << name;
}

TEST(ServiceProcessTests, StartsAcceptsTheSessionAndEndsWithZeroWhenItIsCancelled) {
  TestBundle bundle;
  Helper helper(bundle.helper());
  ASSERT_TRUE(helper.waitForLine("XPC Service has been started"));
  ASSERT_TRUE(helper.waitForLine("XPC Service received a session request"));
  auto session = helper.session();
  tolvane::XPCSession::send(session, tolvane::XPC::Accessibility::Request::WarmUp(std::nullopt));
  ASSERT_TRUE(helper.waitForLine("XPC Service received a message"));
  EXPECT_TRUE(helper.running());
  session.cancel("done");
  ASSERT_TRUE(helper.waitForLine("Tearing down XPC Service"));
  EXPECT_EQ(helper.exitStatus(), 0);
}

TEST(ServiceProcessTests, TheApplicationsClientOpensASessionAndGetsAnswers) {
  TestBundle bundle;
  ::XPC::setServiceBundlePathForTesting(bundle.bundle().string());
  auto client = tolvane::XPC::Accessibility::Client::make(
      {tolvane::XPC::xpcServiceTransport(),
       std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true),
       std::make_shared<AppKit::testing::FakeWorkspaceService>(),
       std::make_shared<ApplicationServices::testing::FakeWindowListService>()});
  // The spawned helper answers from a world of its own, which does not
  // trust it: the reply carries the failure, which the client throws.
  using Failure = tolvane::XPC::Accessibility::Response::Failure;
  try {
    tolvane::testing::runBlocking(
        [client]() -> tolvane::Async<tolvane::XPC::Accessibility::Response::WorkspaceSummary> {
          co_return co_await client->workspaceSummary();
        });
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure, Failure::accessibilityPermissionMissing());
  }
  tolvane::testing::runBlocking([client]() -> tolvane::Async<void> { co_await client->stop("done"); });
  ::XPC::setServiceBundlePathForTesting(std::nullopt);
}

TEST(ServiceProcessTests, AnUnknownMessageIsLoggedAndAnswersNothing) {
  TestBundle bundle;
  Helper helper(bundle.helper());
  auto session = helper.session();
  session.send(R"({"id":"Nonsense"})");
  ASSERT_TRUE(helper.waitForLine("Cannot process unknown message"));
  session.cancel("done");
  EXPECT_EQ(helper.exitStatus(), 0);
}

TEST(ServiceProcessTests, AForeignProgramIsRefused) {
  // The build's own helper, spawned by this test program: its bundle's
  // application is not this program.
  Helper helper(TOLVANE_ACCESSIBILITY_PROGRAM);
  ASSERT_TRUE(helper.waitForLine("XPC service refused a peer"));
  EXPECT_EQ(helper.exitStatus(), 1);
  for (const auto& line : helper.lines()) EXPECT_EQ(line.find("received a session request"), std::string::npos);
}

}  // namespace
