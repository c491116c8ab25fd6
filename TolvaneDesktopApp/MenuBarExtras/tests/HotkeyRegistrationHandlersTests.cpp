// The hotkey registration requests over the real registry and the world's
// hot keys: register, update, remove, the command hotkeys' reconcile and
// the launcher's hotkey.
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRegistrationHandlers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MenuBarExtrasTestSupport.hpp"

namespace tolvane {
namespace {

using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Scope = Keyboard::Scope;
using Hotkey = IPCClientMetadata::Hotkey;

// Carbon's family bits: command, shift, option, control.
constexpr std::uint32_t kCarbonCommand = 0x0100;
constexpr std::uint32_t kCarbonControl = 0x1000;

// The second argument of keyCode comes back as the first half of a worldHotKeys() pair, so
// kCommandK shows as {40, 0x0100} and kControlZ as {6, 0x1000}.
const Hotkey kCommandK{Scope::global, Shortcut::keyCode(Modifiers::command(), 40)};
const Hotkey kControlZ{Scope::global, Shortcut::keyCode(Modifiers::control(), 6)};

class HotkeyRegistrationHandlersTest : public tolvane::testing::MenuBarExtrasFixture {
 protected:
  // hotkeyJSON already returns JSON and is spliced in unquoted, while the id goes between quotes
  // without escaping. An id passed here must therefore hold no quote or backslash.
  std::string item(const std::string& id, const Hotkey& hotkey) {
    return R"({"id":")" + id + R"(","hotkey":)" + hotkeyJSON(hotkey) + "}";
  }
  // Takes a vector of pairs rather than a map because order and repeated ids must reach the
  // handler as given; the duplicate-id case depends on it. A comma goes before every entry but the
  // first, and no entries give {"hotkeys":[]}.
  std::string reconcile(const std::vector<std::pair<std::string, Hotkey>>& items) {
    std::string list;
    for (const auto& [id, hotkey] : items) list += (list.empty() ? "" : ",") + item(id, hotkey);
    return R"({"hotkeys":[)" + list + "]}";
  }
  // The texts of the system-log records of `type` that hold `message`.
  std::vector<std::string> logged(Log::SystemLogType type, const std::string& message) const {
    std::vector<std::string> found;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.type == type && record.text.find(message) != std::string::npos) found.push_back(record.text);
    }
    return found;
  }
};

TEST_F(HotkeyRegistrationHandlersTest, RegisterAddsTheWorldsHotKeyAndARefusalIsLoggedWithIdAndSource) {
  EXPECT_EQ(call("hotkey.register", item("e:t:notes", kCommandK)).json, "<none>");
  EXPECT_EQ(worldHotKeys(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{40, kCarbonCommand}}));

  // Armed only after the first registration has gone through, so the refusal falls on "e:t:chat"
  // and the key of "e:t:notes" has to survive it.
  refuseNextRegistration();
  auto refused = call("hotkey.register", item("e:t:chat", kControlZ), IPCComponent::frontend(FrontendIdentifier::main));
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(worldHotKeys().size(), 1u);
  auto records = logged(Log::SystemLogType::error, "Register hotkey error");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("e:t:chat"), std::string::npos) << records[0];
  // The source in the log text comes from the component handed to call(); the tests that pass none
  // find "backend" there instead.
  EXPECT_NE(records[0].find("frontend:main"), std::string::npos) << records[0];
}

TEST_F(HotkeyRegistrationHandlersTest, UpdateReplacesTheShortcutAndARefusalIsAnUpdateError) {
  call("hotkey.register", item("e:t:notes", kCommandK));
  EXPECT_EQ(call("hotkey.update", item("e:t:notes", kControlZ)).json, "<none>");
  // A single pair proves that the old key left the world when the new one came in; an update that
  // only added would leave {40, 0x0100} beside it.
  EXPECT_EQ(worldHotKeys(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{6, kCarbonControl}}));
  refuseNextRegistration();
  EXPECT_TRUE(call("hotkey.update", item("e:t:notes", kCommandK)).error);
  auto records = logged(Log::SystemLogType::error, "Update hotkey error");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("backend"), std::string::npos) << records[0];
  // An update may register anew underneath, but its refusal must be logged under the update's own
  // message alone.
  EXPECT_TRUE(logged(Log::SystemLogType::error, "Register hotkey error").empty());
}

TEST_F(HotkeyRegistrationHandlersTest, RemovingAnUnknownIdRepliesNoDataAndLogsTheRequest) {
  call("hotkey.register", item("e:t:notes", kCommandK));
  EXPECT_EQ(call("hotkey.remove", R"({"id":"never"})").json, "<none>");
  EXPECT_EQ(worldHotKeys().size(), 1u);
  // Counted before the second removal, since that one is a remove request as well. The unknown id
  // is logged although nothing is removed for it.
  EXPECT_EQ(logged(Log::SystemLogType::info, "Hotkey remove requested").size(), 1u);
  EXPECT_EQ(call("hotkey.remove", R"({"id":"e:t:notes"})").json, "<none>");
  EXPECT_TRUE(worldHotKeys().empty());
}

TEST_F(HotkeyRegistrationHandlersTest, ReconcileFollowsTheWantedSet) {
  // The same shortcut as kCommandK in another scope, so a comparison of shortcuts alone would miss
  // the change.
  const Hotkey localK{Scope::local, kCommandK.shortcut};
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, Hotkey>> items;
    bool refuse;
    std::string failures;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> keys;
    // Whether the registration of "a" is still the first one.
    bool keptFirst;
  };
  // The cases share one registry and run in order, each starting from the set the one before left
  // behind, so they can't be reordered or run alone. In the duplicate case, for example, the later
  // "a" equals what is already registered and keeps its first registration, while "b" is missing
  // from the list and loses its key.
  const std::vector<Case> cases{
      {"the first set",
       {{"a", kCommandK}, {"b", kControlZ}},
       false,
       "[]",
       {{40, kCarbonCommand}, {6, kCarbonControl}},
       true},
      {"an unchanged repeat",
       {{"a", kCommandK}, {"b", kControlZ}},
       false,
       "[]",
       {{40, kCarbonCommand}, {6, kCarbonControl}},
       true},
      {"a duplicate id: the later one",
       {{"a", kControlZ}, {"a", kCommandK}},
       false,
       "[]",
       {{40, kCarbonCommand}},
       true},
      {"a locality-only change", {{"a", localK}}, false, "[]", {}, false},
      {"a refusal", {{"a", localK}, {"c", kControlZ}}, true, R"([{"id":"c","reason":)", {}, false},
      {"the empty set", {}, false, "[]", {}, false},
  };
  std::vector<std::uint64_t> first;
  for (const auto& c : cases) {
    if (c.refuse) refuseNextRegistration();
    auto reply = call("hotkey.replaceCommandHotkeys", reconcile(c.items));
    ASSERT_TRUE(reply.json) << c.what << ": " << reply.error.value_or("");
    // rfind with position 0 matches only at the start, so this is a prefix test. It fixes which id
    // failed but leaves the wording of the reason open.
    EXPECT_EQ(reply.json->rfind(R"({"failures":)" + c.failures, 0), 0u) << c.what << ": " << *reply.json;
    // Local hotkeys are no system hot keys.
    EXPECT_EQ(worldHotKeys(), c.keys) << c.what;
    auto references = worldHotKeyReferences();
    // Filled by the first case, which has two keys, and left alone from then on.
    if (first.empty()) first = references;
    // front() needs a non-empty list, so keptFirst may be true only in cases that expect at least
    // one world key.
    if (c.keptFirst) {
      EXPECT_EQ(references.front(), first.front()) << c.what;
    }
  }
  EXPECT_TRUE(hotkeys_->commandHotkeys().empty());
  // A refusal during a reconcile is reported in the reply's failures and not as a registration
  // error in the log.
  EXPECT_TRUE(logged(Log::SystemLogType::error, "Register hotkey error").empty());
}

TEST_F(HotkeyRegistrationHandlersTest, ALocalityOnlyChangeIsRegisteredAgainInTheNewScope) {
  call("hotkey.replaceCommandHotkeys", reconcile({{"a", kCommandK}}));
  ASSERT_EQ(worldHotKeys().size(), 1u);
  call("hotkey.replaceCommandHotkeys", reconcile({{"a", Hotkey{Scope::local, kCommandK.shortcut}}}));
  EXPECT_TRUE(worldHotKeys().empty());
  // An empty world alone could also mean that "a" was dropped. The registry has to be asked to
  // tell a local hotkey from a lost one.
  ASSERT_EQ(hotkeys_->commandHotkeys().count("a"), 1u);
  EXPECT_EQ(hotkeys_->commandHotkeys().at("a").scope, Scope::local);
}

TEST_F(HotkeyRegistrationHandlersTest, TheLaunchersHotkeyIgnoresTheScopeAndRefreshesTheStatusMenu) {
  const Hotkey local{Scope::local, kCommandK.shortcut};
  EXPECT_EQ(call("hotkey.updateGlobal", R"({"hotkey":)" + hotkeyJSON(local) + "}").json, "<none>");
  ASSERT_EQ(mainWindow_->given.size(), 1u);
  // The request says local, yet the main window is given the bare shortcut, equal to that of the
  // global kCommandK.
  EXPECT_EQ(mainWindow_->given[0], kCommandK.shortcut);
  EXPECT_EQ(*statusBarUpdates_, 1);
  // The same shortcut again: the launcher decides to keep it; the status
  // menu is refreshed all the same.
  call("hotkey.updateGlobal", R"({"hotkey":)" + hotkeyJSON(kCommandK) + "}");
  EXPECT_EQ(mainWindow_->shortcutSubscription(), kCommandK.shortcut);
  EXPECT_EQ(*statusBarUpdates_, 2);
}

TEST_F(HotkeyRegistrationHandlersTest, BadInputIsADecodingErrorAndTheRegistryIsNotCalled) {
  // Well-formed JSON with a two-step shortcut, so the failure comes from decoding the request and
  // not from parsing the text.
  const std::string multistep =
      R"({"locality":"Global","kind":{"type":"MultiStep","shortcut":{"initial":{"modifiers":[{"modifier":"Ctrl"}],)"
      R"("key":{"type":"LayoutIndependent","code":12}},"next":[{"modifiers":[],"key":{"type":"LayoutDependent",)"
      R"("keyType":{"type":"Character","equivalent":"k"}}}]}}})";
  auto local = hotkeyJSON(kCommandK);
  // 6 is the length of "Global". The rest of the text stays valid, which leaves the locality as
  // the sole reason for the refusal.
  local.replace(local.find("Global"), 6, "local");
  struct Case {
    std::string data;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"id":"a","hotkey":)" + local + "}", "Unsupported locality value: 'local'"},
           {R"({"id":"a","hotkey":)" + multistep + "}", "Multi-step shortcut is currently unsupported"},
       }) {
    auto reply = call("hotkey.register", c.data);
    ASSERT_TRUE(reply.error) << c.data;
    // The error carries the general text; the specific reason is found in the reply's cause.
    EXPECT_NE(reply.error->find("Failed to decode request"), std::string::npos) << *reply.error;
    EXPECT_NE(reply.cause.find(c.message), std::string::npos) << reply.cause;
  }
  EXPECT_TRUE(worldHotKeys().empty());
  EXPECT_TRUE(logged(Log::SystemLogType::error, "Register hotkey error").empty());
}

}  // namespace
}  // namespace tolvane
