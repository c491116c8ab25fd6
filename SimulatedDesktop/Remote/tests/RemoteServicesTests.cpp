// Audio, the service manager, Launch Services, the Dock and distributed
// notifications answer the same over a link to a world in another process as
// over the in-process link.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <functional>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSSound.hpp"
#include "CoreAudio/AudioHardware.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/DistributedNotificationCenter.hpp"
#include "ServiceManagement/SMAppService.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/SimulatedDistributedNotifications.hpp"
#include "SimulatedDesktop/SimulatedLaunchServices.hpp"
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"
#include "SimulatedDesktop/SimulatedSystemSymbols.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace SimulatedDesktop {
namespace {

using ServiceManagement::SMAppService;
using ServiceManagement::SMAppServiceStatus;

// Serves one seeded world both in process and over a socket pair. Tests act through remoteLink_,
// then compare with sharedLink() or look into the world itself with query.
class RemoteServicesTest : public testing::DesktopFixture {
 protected:
  RemoteServicesTest() {
    // The browser is installed but not running, and is the default for https, so lookups must find
    // it by its bundle and not by a process.
    seed(R"({
      "applications": [
        { "self": true, "name": "Tests" },
        { "bundleIdentifier": "com.example.Browser", "bundlePath": "/Applications/Browser.app", "name": "Browser",
          "running": false }
      ],
      "defaultApplications": [ { "scheme": "https", "bundleIdentifier": "com.example.Browser" } ]
    })");
    query("declare", [](World& world) {
      // Only Updater.plist is declared, and for this process, so registering any other agent name
      // is refused.
      world.serviceManager().declareService(::getpid(), ServiceItemKind::agent, "Updater.plist");
      world.launchServices().declare("com.example.Browser", {{}, {"https"}});
    });
    std::array<int, 2> ends{-1, -1};
    // A failure is recorded and the constructor goes on, because ASSERT_EQ cannot return from a
    // constructor.
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
    server_.serve(ends[0]);
    remoteLink_ = std::make_shared<RemoteWorldLink>(ends[1]);
    // Replies on their way back are work to wait for; a request the world
    // holds until its own time comes is not.
    addQuiescenceSource("remote link", "reply in flight", [this] {
      auto sent = remoteLink_->unansweredRequests();
      auto held = server_.deferredWaiting();
      // With 3 requests unanswered and 1 held by the world, 2 replies are in flight. The counts
      // are read at different moments, so a larger held count gives 0 instead of a difference
      // below zero.
      return sent > held ? sent - held : 0;
    });
  }

  // A line reported by the server counts as a test failure. The server is declared before the
  // link, so the fixture releases the link first.
  WorldServer server_{sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; }};
  std::shared_ptr<RemoteWorldLink> remoteLink_;
};

TEST_F(RemoteServicesTest, AudioAnswersMatchTheInProcessLinkAndPlaysReachTheWorld) {
  SimulatedAudioHardware local(sharedLink(), ::getpid());
  SimulatedAudioHardware remote(remoteLink_, ::getpid());
  using namespace CoreAudio;
  const AudioObjectPropertyAddress defaultOutput{kAudioHardwarePropertyDefaultOutputDevice,
                                                 kAudioObjectPropertyScopeGlobal, kAudioObjectPropertyElementMain};
  const AudioObjectPropertyAddress volume{kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
                                          kAudioDevicePropertyScopeOutput, kAudioObjectPropertyElementMain};
  const AudioObjectPropertyAddress mute{kAudioDevicePropertyMute, kAudioDevicePropertyScopeOutput,
                                        kAudioObjectPropertyElementMain};
  // Each read as its status and value, "7" standing for a value not written.
  auto read = [](AudioHardwareService& service, AudioObjectID object, const AudioObjectPropertyAddress& address) {
    // Starting from 7 on each read keeps a value left by an earlier read from passing as this
    // one's answer.
    std::uint32_t bits = 7;
    auto status = service.getProperty(object, address, bits);
    return std::pair{status, bits};
  };
  // Failures must match as well as values: object 99 is refused, and the last row asks device 40
  // for the property that the first row asks of the system object.
  const std::vector<std::pair<AudioObjectID, AudioObjectPropertyAddress>> reads{
      {kAudioObjectSystemObject, defaultOutput}, {40, volume}, {40, mute}, {99, volume}, {40, defaultOutput}};
  for (const auto& [object, address] : reads) {
    EXPECT_EQ(read(remote, object, address), read(local, object, address)) << object << " " << address.mSelector;
  }
  // The volume travels as the raw 32 bits of a float, 0x3F000000 for 0.5. A numeric conversion
  // would turn it into 0. This check against a fixed value also rules out two links that agree on
  // a wrong one.
  EXPECT_EQ(read(remote, 40, volume).second, std::bit_cast<std::uint32_t>(0.5F));

  // A write over the link changes the world; a refused one answers as in process.
  EXPECT_EQ(remote.setProperty(40, volume, std::bit_cast<std::uint32_t>(0.25F)), kAudioHardwareNoError);
  // Read through the other link, so the new volume must have reached the world and not just the
  // object that wrote it.
  EXPECT_EQ(read(local, 40, volume).second, std::bit_cast<std::uint32_t>(0.25F));
  // Both writes are refused, so making the second after the first changes nothing in the
  // comparison.
  EXPECT_EQ(remote.setProperty(99, volume, 0), local.setProperty(99, volume, 0));

  SimulatedSystemSounds sounds(remoteLink_, ::getpid());
  SystemSoundID registered = 0;
  EXPECT_EQ(sounds.createSystemSoundID(Foundation::URL::fileURL("/tmp/ping.aiff", false), registered),
            kAudioServicesNoError);
  EXPECT_EQ(registered, 4096u);
  sounds.playSystemSound(registered);
  SimulatedSoundService named(remoteLink_, ::getpid());
  SimulatedSoundService namedHere(sharedLink(), ::getpid());
  for (const auto* name : {"Ping", "Nothing"}) {
    EXPECT_EQ(named.hasNamedSound(name), namedHere.hasNamedSound(name)) << name;
  }
  EXPECT_TRUE(named.hasNamedSound("Ping"));
  // The sound is made from a name alone, so the world has to find it by that name.
  EXPECT_TRUE(named.play(AppKit::NSSound(std::string("Ping"), std::nullopt, {})));
  // Answered after the plays, which went first on the same link.
  EXPECT_TRUE(named.hasNamedSound("Ping"));
  auto played = query("played", [](World& world) { return world.audio().playedSounds(); });
  // The system sound was played first and the named one second, and the world must list them in
  // that order. The size is checked first because both entries are indexed.
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[0].systemSound, registered);
  EXPECT_EQ(played[1].name, "Ping");
  EXPECT_EQ(played[1].pid, ::getpid());
}

TEST_F(RemoteServicesTest, TheServiceManagerRegistersAndItsUnregistrationCompletesOverTheLink) {
  auto manager = std::make_shared<SimulatedServiceManagement>(remoteLink_, ::getpid());
  auto agent = SMAppService::agent("Updater.plist", manager);
  // Turns the completion into a plain return value: the callback fills the promise and the caller
  // waits on its future. The callback shares ownership of the promise, so the promise exists for
  // as long as the callback may be called. A null result means success.
  auto unregister = [](const SMAppService& service) {
    auto done = std::make_shared<std::promise<Foundation::AnyError>>();
    auto outcome = done->get_future();
    service.unregister([done](Foundation::AnyError error) { done->set_value(std::move(error)); });
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  };
  EXPECT_EQ(agent.status(), SMAppServiceStatus::notRegistered);
  agent.registerService();
  EXPECT_EQ(agent.status(), SMAppServiceStatus::enabled);
  EXPECT_EQ(unregister(agent), nullptr);
  // The agent is no longer registered after the first call, so the second must end with the
  // job-not-found error.
  auto refused = unregister(agent);
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->nsError().code(), kServiceErrorJobNotFound);
  // An undeclared agent cannot register: the world's code crosses as thrown.
  try {
    SMAppService::agent("Other.plist", manager).registerService();
    // Reached only if registerService did not throw.
    ADD_FAILURE() << "the registration succeeded";
  } catch (const Foundation::Error& error) {
    EXPECT_EQ(error.nsError().code(), kServiceErrorJobPlistNotFound);
  }
  manager->openLoginItemsSettings();
  // This status is asked for after the settings were opened and on the same link, so the journal
  // is read once the world has handled the opening. The agent is still unregistered from before.
  EXPECT_EQ(agent.status(), SMAppServiceStatus::notRegistered);
  // Takes the newest entry, so the status question just before must not add one of its own.
  auto last = query("journal", [](World& world) { return world.journal().back(); });
  EXPECT_EQ(last.kind, "openLoginItemsSettings");
}

// A lost world ends an unregistration with an error instead of never.
TEST_F(RemoteServicesTest, AnUnregistrationToALostWorldEndsWithAnError) {
  std::array<int, 2> ends{-1, -1};
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  // The link gets one end and the other is closed without ever being served, so no answer can
  // come.
  auto lost = std::make_shared<RemoteWorldLink>(ends[1]);
  ::close(ends[0]);
  auto manager = std::make_shared<SimulatedServiceManagement>(lost, ::getpid());
  auto done = std::make_shared<std::promise<Foundation::AnyError>>();
  auto outcome = done->get_future();
  SMAppService::agent("Updater.plist", manager).unregister([done](Foundation::AnyError error) {
    done->set_value(std::move(error));
  });
  // Must stop the test when the completion is missing, since get() on the future would then block
  // without end.
  ASSERT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
  auto error = outcome.get();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->nsError().domain(), "SMAppServiceErrorDomain");
  EXPECT_EQ(error->nsError().code(), 7);
}

TEST_F(RemoteServicesTest, LaunchServicesTheDockAndNotificationsMatchTheInProcessLink) {
  SimulatedLaunchServices local(sharedLink());
  SimulatedLaunchServices remote(remoteLink_);
  // The fixture declares an application for https only, so the mailto and file addresses compare
  // lookups it sets nothing up for.
  for (const auto* url : {"https://example.com/", "mailto:someone@example.com", "file:///tmp/notes.txt"}) {
    auto at = Foundation::URL::fromString(url).value();
    EXPECT_EQ(remote.applicationURLsForURL(at, CoreServices::kLSRolesAll),
              local.applicationURLsForURL(at, CoreServices::kLSRolesAll))
        << url;
    EXPECT_EQ(remote.defaultApplicationURLForURL(at, CoreServices::kLSRolesAll),
              local.defaultApplicationURLForURL(at, CoreServices::kLSRolesAll))
        << url;
  }
  // Checks against a known answer, as two links that both found nothing would also agree. The
  // bundle path from the seed comes back below rootFolder().
  EXPECT_EQ(
      remote.defaultApplicationURLForURL(Foundation::URL::fromString("https://x/").value(), CoreServices::kLSRolesAll),
      Foundation::URL::fileURL((rootFolder() / "Applications/Browser.app").string(), true));

  SimulatedSystemSymbols symbols(remoteLink_, ::getpid());
  // The symbol comes back as a bare address, so the cast has to give the arguments the function
  // really takes.
  auto send = reinterpret_cast<void (*)(const char*, int)>(symbols.function("CoreDockSendNotification"));
  ASSERT_NE(send, nullptr);
  send("com.apple.showdesktop.awake", 0);
  SimulatedDistributedNotifications notifications(remoteLink_, ::getpid());
  // The process number is not part of the post; the one given to the constructor shows up in the
  // world's record below.
  notifications.post({"com.example.changed", "sender", {{"key", "value"}}});
  // A query after the one-way messages answers once they ran.
  EXPECT_TRUE(
      remote.applicationURLsForURL(Foundation::URL::fromString("https://x/").value(), CoreServices::kLSRolesAll));
  auto dock = query("dock", [](World& world) { return world.dock().notifications(); });
  // Exactly one entry shows that the message arrived and was not delivered twice.
  ASSERT_EQ(dock.size(), 1u);
  EXPECT_EQ(dock[0], (DockNotification{"com.apple.showdesktop.awake", ::getpid()}));
  // The name, the sender and the user info must all arrive unchanged, together with the number of
  // the posting process.
  auto posted = query("posted", [](World& world) { return world.distributedNotifications().posted(); });
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0],
            (PostedDistributedNotification{::getpid(), "com.example.changed", "sender", {{"key", "value"}}}));
}

}  // namespace
}  // namespace SimulatedDesktop
