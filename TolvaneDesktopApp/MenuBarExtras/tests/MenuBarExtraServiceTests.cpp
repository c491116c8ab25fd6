/*
 * Drives a MenuBarExtraService from outside: each helper wraps one service call in a task, drives
 * the main loop until that task ends and hands back its value. The tests then look at three kinds
 * of evidence: the controllers the service stores per id, the buffered log, and what reached the
 * recording window server or the recorded backend requests. The handler tests take the same route
 * one layer higher, sending JSON through the request handler table to the same service. Since the
 * controllers' work runs on the main loop, a check that nothing was sent comes after settle().
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraService.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "MenuBarExtraTestSupport.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraHandlers.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtrasHandlers.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace {

using tolvane::MenuBarExtraController;
using tolvane::MenuBarExtraService;

class MenuBarExtraServiceTest : public tolvane::testing::MenuBarExtraFixture {
 protected:
  // Blocks the test's thread while it polls the loop, so an operation may wait for main actor work
  // without a deadlock.
  template <class F>
  auto drive(F operation) {
    return tolvane::testing::driveUntilDone(loop_, std::move(operation));
  }
  void update(const std::string& id, const std::string& json, bool isLoading = false) {
    // The JSON is decoded while the captures are built, on the test's thread and before the task
    // starts. The task holds its own references to the service and the model.
    drive([service = service_, id, model = tree(json), isLoading]() -> tolvane::Async<void> {
      auto updating = service->updateItem(id, model, isLoading, false);
      co_await std::move(updating);
    });
  }
  std::vector<std::string> ids() {
    return drive([service = service_]() -> tolvane::Async<std::vector<std::string>> {
      auto reading = service->itemIds();
      co_return co_await std::move(reading);
    });
  }
  std::shared_ptr<MenuBarExtraController> controller(const std::string& id) {
    return drive([service = service_, id]() -> tolvane::Async<std::shared_ptr<MenuBarExtraController>> {
      auto reading = service->controller(id);
      co_return co_await std::move(reading);
    });
  }
  template <class M>
  void run(M member, std::string id) {
    // Takes a pointer to a member whose one argument is the id, such as hideItem or removeItem,
    // and awaits the result.
    drive([service = service_, member, id]() -> tolvane::Async<void> {
      auto running = ((*service).*member)(id);
      co_await std::move(running);
    });
  }
  void showError(const std::string& id) {
    drive([service = service_, id]() -> tolvane::Async<void> {
      auto showing = service->showError(id, "Weather", "boom");
      co_await std::move(showing);
    });
  }
  void cleanupForTermination() {
    drive([service = service_]() -> tolvane::Async<void> {
      auto cleaning = service->cleanupForTermination();
      co_await std::move(cleaning);
    });
  }

  // GoogleTest builds a new fixture object for each test, so no test sees ids stored by another.
  std::shared_ptr<MenuBarExtraService> service_ = std::make_shared<MenuBarExtraService>();
};

// A complete JSON value, because the handler test also splices it into a larger request as its
// statusItem.
constexpr const char* kModel = R"({"kind":"MenuBarExtra","title":"W","items":[{"kind":"Item","title":"A"}]})";

TEST_F(MenuBarExtraServiceTest, OneControllerPerId) {
  update("w", kModel);
  auto first = controller("w");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->statusItem());
  // Same id, new title: the stored controller must be the same object, with its button going from
  // "W" to "X", and the id must not be listed twice.
  update("w", R"({"kind":"MenuBarExtra","title":"X","items":[{"kind":"Item","title":"A"}]})");
  EXPECT_EQ(controller("w"), first);
  EXPECT_EQ(first->statusItem()->button().title(), "X");
  EXPECT_EQ(ids(), (std::vector<std::string>{"w"}));
}

TEST_F(MenuBarExtraServiceTest, HideAndRemoveOfUnknownIdsCreateNothing) {
  run(&MenuBarExtraService::hideItem, "nobody");
  run(&MenuBarExtraService::removeItem, "nobody");
  EXPECT_TRUE(ids().empty());
  // Removal is logged even when there is no such id, so the log line proves the call arrived while
  // the empty message list proves it touched no status item.
  EXPECT_TRUE(logged("Remove menu bar extra"));
  EXPECT_TRUE(connection_->messagesOf<AppKit::SetStatusItem>().empty());
}

TEST_F(MenuBarExtraServiceTest, RemovingCleansUpAndAFreshControllerFollows) {
  update("w", kModel);
  // This reference keeps the removed controller alive. Its cleared status item can still be
  // inspected, and the later controller cannot reuse its address, which makes the inequality check
  // below meaningful.
  auto first = controller("w");
  run(&MenuBarExtraService::removeItem, "w");
  EXPECT_FALSE(first->statusItem());
  EXPECT_TRUE(ids().empty());
  update("w", kModel);
  EXPECT_NE(controller("w"), first);
  // Lets queued tasks run first, so that a late itemRemoved request would be caught. Removal
  // through the service is not reported to the backend.
  settle();
  EXPECT_TRUE(sent_->empty());
}

TEST_F(MenuBarExtraServiceTest, ShowErrorCreatesTheItemInItsErrorState) {
  // No update comes first: the error alone has to create and store the controller.
  showError("w");
  auto created = controller("w");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->currentErrorMessage(), "boom");
  EXPECT_TRUE(logged("Show menu bar error"));
}

TEST_F(MenuBarExtraServiceTest, AfterTerminationUpdatesAndErrorsDoNothing) {
  update("w", kModel);
  auto first = controller("w");
  cleanupForTermination();
  EXPECT_FALSE(first->statusItem());
  EXPECT_TRUE(ids().empty());
  // Counted after the first clean-up, so its own lines are included. The update and the error must
  // leave this number as it is, for an id that is new as well as for one that was known before.
  auto logs = logLines().size();
  update("new", kModel);
  showError("w");
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(logLines().size(), logs);
  // A second clean-up logs again and finds nothing.
  cleanupForTermination();
  EXPECT_EQ(logLines().size(), logs + 1);
}

TEST_F(MenuBarExtraServiceTest, HideThenUpdateShowsTheItemAgain) {
  update("w", kModel);
  run(&MenuBarExtraService::hideItem, "w");
  // Hiding keeps the controller stored and its status item in place but invisible, so the next
  // update can show the same item again.
  auto hidden = controller("w");
  EXPECT_FALSE(hidden->statusItem()->isVisible());
  update("w", kModel);
  EXPECT_TRUE(hidden->statusItem()->isVisible());
  settle();
  EXPECT_TRUE(sent_->empty());
}

TEST_F(MenuBarExtraServiceTest, OfTwoOverlappingFirstCreationsTheReplacedControllerIsCleanedUp) {
  // Empties the loop of earlier work, so that the two poll_one calls below, each running at most
  // one ready handler, are spent on the two task starts.
  settle();
  // Both updates start on the main actor, which the test drives: each start
  // sends its request into the actor and waits there.
  auto updateOnMainActor = [this] {
    return tolvane::MainActor::startTask([service = service_, model = tree(kModel)]() -> tolvane::Async<void> {
      auto updating = service->updateItem("w", model, false, false);
      co_await std::move(updating);
    });
  };
  auto first = updateOnMainActor();
  auto second = updateOnMainActor();
  loop_.context().poll_one();
  loop_.context().poll_one();
  // A job queued on the actor behind both runs once both have gone to the
  // main actor to make their controller, which has not run yet: neither is
  // stored.
  auto reading = tolvane::startTask(
      [service = service_]() -> tolvane::Async<std::vector<std::string>> {
        auto ids = service->itemIds();
        co_return co_await std::move(ids);
      },
      tolvane::TaskOptions{std::nullopt, std::nullopt, {}});
  // Waits without drive(), which would poll the main loop and let the controllers be made. The
  // empty list shows that neither update has stored anything yet.
  EXPECT_TRUE(tolvane::testing::waitForValue(reading).empty());
  // The deadline makes an update that hangs fail at the assertion below instead of blocking the
  // test run. The extra settle() runs what is still queued once both tasks have ended.
  auto deadline = std::chrono::steady_clock::now() + tolvane::testing::kWaitBound;
  while (!(first.isFinished() && second.isFinished()) && std::chrono::steady_clock::now() < deadline) settle();
  settle();
  ASSERT_TRUE(first.isFinished() && second.isFinished());

  // Two inits and one cleanup mean that both updates made a controller and exactly one of the two
  // was given up.
  std::size_t inits = 0;
  std::size_t cleanups = 0;
  for (const auto& line : logLines()) {
    inits += line.find("Init menu bar extra controller") != std::string::npos ? 1 : 0;
    cleanups += line.find("Cleanup menu bar extra controller") != std::string::npos ? 1 : 0;
  }
  EXPECT_EQ(inits, 2u);
  EXPECT_EQ(cleanups, 1u);
  // One status item is left in the bar: the stored controller's.
  auto stored = controller("w");
  ASSERT_TRUE(stored && stored->statusItem());
  // The server may get several messages for one status item, so each id is taken once, and ids
  // whose item is gone or removed are skipped. With two items created and one cleaned up, a single
  // id remains.
  std::vector<std::uint64_t> living;
  for (const auto& set : connection_->messagesOf<AppKit::SetStatusItem>()) {
    auto item = AppKit::NSStatusBar::system().item(set.id);
    if (item && !item->isRemoved() && std::find(living.begin(), living.end(), set.id) == living.end()) {
      living.push_back(set.id);
    }
  }
  EXPECT_EQ(living, std::vector<std::uint64_t>{stored->statusItem()->identifier()});
  EXPECT_EQ(ids(), (std::vector<std::string>{"w"}));
}

// The four handlers over the table, with the fixture's service.
class MenuBarExtraHandlersTest : public MenuBarExtraServiceTest {
 protected:
  // The base fixture has already installed its recording services. They are read back, given this
  // test's service and installed again, so the recorded requests keep working. Slots that
  // replaceMenuBarExtraHandlers leaves alone stay not implemented.
  MenuBarExtraHandlersTest() {
    auto services = tolvane::MenuBarExtras::menuBarExtraServices();
    services.menuBarExtraService = [service = service_] { return service; };
    tolvane::MenuBarExtras::setMenuBarExtraServices(std::move(services));
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::MenuBarExtras::replaceMenuBarExtraHandlers(slots);
    table_ = tolvane::makeRequestHandlerTable(slots);
  }

  // "ok" for a reply, else the error's text.
  std::string call(const std::string& method, const std::string& data) {
    auto entry = table_.at(method);
    return drive([entry, data]() -> tolvane::Async<std::string> {
      // Exceptions are turned into text inside the task, so a test can compare a failure like any
      // other reply. The content of a successful reply is dropped.
      try {
        auto calling = entry(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
        co_await std::move(calling);
        co_return "ok";
      } catch (const std::exception& error) {
        co_return std::string("error: ") + error.what();
      }
    });
  }

  tolvane::RequestHandlerTable table_;
};

TEST_F(MenuBarExtraHandlersTest, UpdateDecodesItsTreeAndDefaultsTheMode) {
  // The request names no mode, and the controller then reports no primary action.
  EXPECT_EQ(call("menuBar.updateItem", std::string(R"({"itemId":"w","isLoading":false,"statusItem":)") + kModel + "}"),
            "ok");
  auto created = controller("w");
  ASSERT_TRUE(created);
  EXPECT_FALSE(created->supportsPrimaryAction());
  // In turn: isLoading is missing, the tree has an unknown kind, and statusItem is missing.
  for (const auto* bad :
       {R"({"itemId":"x","statusItem":{"kind":"MenuBarExtra"}})",
        R"({"itemId":"x","isLoading":false,"statusItem":{"kind":"Extra"}})", R"({"itemId":"x","isLoading":false})"}) {
    EXPECT_NE(call("menuBar.updateItem", bad), "ok") << bad;
  }
  // Nested past the decoder's depth: an error, and the bar is unchanged.
  std::string deep = R"({"itemId":"x","isLoading":false,"statusItem":)";
  // Each level opens an object and an array, so 128 levels nest 256 deep, plus the request object
  // outside and the innermost item. The second loop closes them in the same number.
  for (int level = 0; level < 128; ++level) deep += R"({"kind":"Submenu","items":[)";
  deep += R"({"kind":"Item"})";
  for (int level = 0; level < 128; ++level) deep += "]}";
  deep += "}";
  EXPECT_NE(call("menuBar.updateItem", deep), "ok");
  // Every rejected request used the id "x", so finding "w" alone shows that none of them left a
  // controller behind.
  EXPECT_EQ(ids(), (std::vector<std::string>{"w"}));
}

TEST_F(MenuBarExtraHandlersTest, HideRemoveAndShowError) {
  // Hiding or removing an unknown id is a success for the caller and creates nothing.
  EXPECT_EQ(call("menuBar.hideItem", R"({"itemId":"none"})"), "ok");
  EXPECT_EQ(call("menuBar.removeItem", R"({"itemId":"none"})"), "ok");
  EXPECT_TRUE(ids().empty());
  EXPECT_EQ(call("menuBar.showError", R"({"itemId":"e","itemName":"Weather","errorMessage":"boom"})"), "ok");
  auto failing = controller("e");
  ASSERT_TRUE(failing);
  EXPECT_EQ(failing->statusItem()->button().toolTip(), "Weather has encountered an error. Click for details.");
  // Without errorMessage the request is refused, although the item "e" already exists.
  EXPECT_NE(call("menuBar.showError", R"({"itemId":"e","itemName":"Weather"})"), "ok");
  EXPECT_EQ(call("menuBar.removeItem", R"({"itemId":"e"})"), "ok");
  EXPECT_TRUE(ids().empty());
}

}  // namespace

namespace {

// Covers the notes toggle, an item the service builds itself from two flags instead of from a tree
// sent by a caller.
class MenuBarExtraNotesToggleTest : public MenuBarExtraServiceTest {
 protected:
  void toggle(bool enabled, bool showToggle) {
    drive([service = service_, enabled, showToggle]() -> tolvane::Async<void> {
      auto setting = service->setUpNotesToggle(enabled, showToggle);
      co_await std::move(setting);
    });
  }
};

TEST_F(MenuBarExtraNotesToggleTest, ShownOnlyWhenBothAreTrue) {
  const std::string id(MenuBarExtraService::kNotesToggleItemId);
  // Pins the id's literal text, so that changing the constant fails here.
  EXPECT_EQ(id, "tolvane-notes-toggle-menu-bar-item");
  toggle(true, true);
  auto shown = controller(id);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->supportsPrimaryAction());
  EXPECT_EQ(shown->statusItem()->button().toolTip(), "Toggle Tolvane Notes window");
  // The item has a primary action, so a left click goes out as an actionCallback request. click()
  // settles the loop, which is why the request can be read straight away.
  click(*shown);
  EXPECT_EQ(sent_->back(), "actionCallback " + id + " toggle-notes-window left");
  // Either one false removes it.
  toggle(true, false);
  EXPECT_TRUE(ids().empty());
  // Shown again first, so that the second false case also has an item to remove.
  toggle(true, true);
  toggle(false, true);
  EXPECT_TRUE(ids().empty());
}

}  // namespace
