/*
 * Checks the sharing wrapper against a simulated desktop whose three seeded services accept
 * different kinds of item. The fixture seeds the world, then installs a sharing backend bound to
 * this process; the tests call the wrapper on the main thread and read back the world's journal to
 * see what was really shared. Both ways of building the Share item are covered, with the picker's
 * private menu key present and switched off.
 */
#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSSharingServicePicker.hpp"
#include "Foundation/URL.hpp"
#include "SimulatedDesktop/SimulatedSharingServices.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace tolvane;
using AppKit::NSSharingItem;
using SimulatedDesktop::World;

namespace {

class SharingServiceTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SharingServiceTest() {
    seed(R"({"sharingServices": [
      {"title": "Mail", "kinds": ["url", "text", "image"]},
      {"title": "Messages", "kinds": ["url", "text"]},
      {"title": "Photos", "kinds": ["image"]}]})");
    AppKit::installSharingServiceBackend(
        std::make_shared<SimulatedDesktop::SimulatedSharingServices>(sharedLink(), ::getpid()));
  }
  // The backend is installed for the whole process, so it is taken out here; otherwise a later
  // test would meet one tied to this fixture's link.
  ~SharingServiceTest() override { AppKit::installSharingServiceBackend(nullptr); }

  // Titles keep the order of the services, so a comparison checks the order of the listing as well
  // as its content.
  static std::vector<std::string> titles(const std::vector<std::shared_ptr<AppKit::NSSharingService>>& services) {
    std::vector<std::string> named;
    for (const auto& service : services) named.push_back(service->title());
    return named;
  }
  // Gives one "service count" string per event, such as "Messages 2". The kind is captured by
  // value, and at() throws if a matching event lacks either field.
  std::vector<std::string> journaled(const std::string& kind) {
    return query("journal", [kind](World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) found.push_back(event.fields.at("service") + " " + event.fields.at("count"));
      }
      return found;
    });
  }
};

NSSharingItem url() { return *Foundation::URL::fromString("https://example.com/report.pdf"); }
NSSharingItem image() { return std::make_shared<AppKit::NSImage>(Foundation::CGSize{16, 16}); }

TEST_F(SharingServiceTest, TheListingIsWhatTheCaptureDelegateRecordedForTheItemsKinds) {
  struct Row {
    std::string name;
    std::vector<NSSharingItem> items;
    std::vector<std::string> services;
  };
  // A service is listed when it takes the kinds of all items together. For a text and an image,
  // Messages lacks "image" and Photos lacks "text", which leaves Mail alone. No items give no
  // services.
  const std::vector<Row> rows{
      {"a URL", {url()}, {"Mail", "Messages"}},
      {"a text and an image", {std::string("notes"), image()}, {"Mail"}},
      {"an image", {image()}, {"Mail", "Photos"}},
      {"nothing", {}, {}},
  };
  // The pass with the menu key must come first, because nothing in the loop switches the key on
  // again.
  for (bool withMenu : {true, false}) {
    if (!withMenu) privateApi().switchOff("NSSharingServicePicker.menu");
    for (const auto& row : rows) {
      SCOPED_TRACE(row.name + (withMenu ? "" : " (no menu key)"));
      auto items = row.items;
      EXPECT_EQ(titles(onMain([items] { return SharingService::shared()->sharingServices(items); })), row.services);
    }
  }
  // Eight listings have run by now, and asking for a listing must not share anything.
  EXPECT_TRUE(journaled("shareItems").empty());
}

TEST_F(SharingServiceTest, WithThePickersMenuTheItemGetsASubmenuAndWithoutItTheStandardItem) {
  auto item = onMain([] { return SharingService::shared()->menuItem({url()}); });
  EXPECT_EQ(item->title(), "Share");
  // With a submenu the item itself has no action; the entries inside it do the sharing.
  EXPECT_FALSE(item->action());
  ASSERT_TRUE(item->submenu());
  std::vector<std::string> entries;
  for (const auto& entry : item->submenu()->items()) entries.push_back(entry->title());
  EXPECT_EQ(entries, (std::vector<std::string>{"Mail", "Messages"}));

  // The item built above is kept as it is; the switch shows in an item built afterwards.
  privateApi().switchOff("NSSharingServicePicker.menu");
  auto standard = onMain([] { return SharingService::shared()->menuItem({url()}); });
  EXPECT_EQ(standard->title(), "Share");
  EXPECT_TRUE(standard->action());
  EXPECT_FALSE(standard->submenu());
}

TEST_F(SharingServiceTest, ChoosingAServiceSharesTheItemsAndDoesNothingElse) {
  // Mail and Messages both take a URL with a text, so the entry at index 1 is Messages.
  auto item = onMain([] { return SharingService::shared()->menuItem({url(), std::string("notes")}); });
  ASSERT_TRUE(item->submenu());
  auto messages = item->submenu()->items().at(1);
  ASSERT_EQ(messages->title(), "Messages");
  // Counted after the menu is built, so that entries caused by building it cannot blur the
  // difference checked at the end.
  auto before = query("journal", [](World& world) { return world.journal().size(); });
  onMain([messages] {
    messages->handler()(messages);
    return 0;
  });
  // The 2 is the number of items shared, the URL and the text.
  EXPECT_EQ(journaled("shareItems"), std::vector<std::string>{"Messages 2"});
  // The share is the one entry the choice leaves in the world.
  EXPECT_EQ(query("journal", [](World& world) { return world.journal().size(); }), before + 1);
}

// Calls the delegate methods directly: the proposed services come back unchanged, the shared
// instance is the delegate for both picker and service, and frame and image are empty.
TEST_F(SharingServiceTest, TheDelegateAnswersAreFixedAndNeutral) {
  onMain([] {
    auto& sharing = *SharingService::shared();
    auto picker = sharing.picker({url()});
    EXPECT_EQ(picker->delegate(), SharingService::shared());
    auto mail = std::make_shared<AppKit::NSSharingService>("Mail");
    std::vector<std::shared_ptr<AppKit::NSSharingService>> proposed{mail};
    EXPECT_EQ(sharing.sharingServicesForItems(*picker, picker->items(), proposed), proposed);
    EXPECT_EQ(sharing.delegateForSharingService(*picker, mail), SharingService::shared());
    EXPECT_EQ(sharing.sourceFrameOnScreenForShareItem(*mail, url()), Foundation::CGRect{});
    EXPECT_EQ(sharing.transitionImageForShareItem(*mail, url()), nullptr);
    return 0;
  });
}

}  // namespace
