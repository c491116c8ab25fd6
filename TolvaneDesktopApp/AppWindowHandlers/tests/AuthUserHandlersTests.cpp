// The signed-in user's report over a recording window controller on
// virtual time: what the controller keeps for new pages, which e-mails the
// managed sign-in policy hears and when, and the inputs refused.
#include "TolvaneDesktopApp/AppWindowHandlers/AuthUserHandlers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "InertWindowController.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

// One e-mail update as the controller heard it: the e-mail, the virtual
// time since the request began, and the user text it held by then.
struct AuthUserUpdate {
  std::optional<std::string> email;
  Duration at{};
  std::optional<std::string> userJSON;
  bool operator==(const AuthUserUpdate&) const = default;
};

class AuthUserWindowController final : public InertWindowController {
 public:
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier /*page*/) const override { return nullptr; }
  bool hasReplacementMain() const override { return false; }
  Async<void> open(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }
  Async<void> updateManagedSignInUserEmail(std::optional<std::string> email) override {
    updates.push_back({std::move(email), clock->now() - start, authUserJSON()});
    co_return;
  }

  std::shared_ptr<const Clock> clock;
  ClockInstant start{};
  std::vector<AuthUserUpdate> updates;
};

struct AuthUserProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceAuthUserHandlers(slots);
    return slots;
  }
};

class AuthUserChangedHandlerTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AuthUserChangedHandlerTest() {
    controller_->clock = time().continuous();
    AppWindowHandlers::Services services;
    services.windows = controller_;
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
  }
  ~AuthUserChangedHandlerTest() override { AppWindowHandlers::setServices({}); }

  struct Reply {
    bool succeeded = false;
    std::optional<std::string> error;
    Duration after{};  // virtual time until the reply
  };
  Reply change(std::string data) {
    static const auto table = makeRequestHandlerTable<AuthUserProvider>();
    auto entry = table.at("auth.userChanged");
    controller_->start = time().continuous()->now();
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    Reply reply;
    try {
      auto result = runUntilDone(task, 5s);
      reply.succeeded = !result.has_value();
    } catch (const RequestHandlerError& error) {
      reply.error = replyMessage(error);
    }
    reply.after = time().continuous()->now() - controller_->start;
    return reply;
  }
  std::optional<std::string> stored() {
    return onMain([this] { return controller_->authUserJSON(); });
  }

  std::shared_ptr<AuthUserWindowController> controller_ = std::make_shared<AuthUserWindowController>();
};

TEST_F(AuthUserChangedHandlerTest, aSignedInUserIsStoredAsReceivedBeforeThePolicyHearsItsEmail) {
  auto reply = change(R"({"user": {"id": "u1", "email": "ann@example.com", "plan": {"name": "pro", "seats": 3}}})");

  ASSERT_TRUE(reply.succeeded) << reply.error.value_or("");
  // Every key kept, re-encoded (members in key order); only id and e-mail
  // are read.
  const std::string json = R"({"email":"ann@example.com","id":"u1","plan":{"name":"pro","seats":3}})";
  EXPECT_EQ(stored(), json);
  EXPECT_EQ(controller_->updates, (std::vector<AuthUserUpdate>{{"ann@example.com", 0s, json}}));
  EXPECT_EQ(reply.after, 0s);
}

// A sign-out: "null" is stored, the policy hears "no user" at once and
// again 0.25 s later, and only then does the request answer.
class AuthUserSignOutTest : public AuthUserChangedHandlerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AuthUserSignOutTest, storesNullAndTellsThePolicyTwiceAQuarterSecondApart) {
  auto reply = change(GetParam());

  ASSERT_TRUE(reply.succeeded) << reply.error.value_or("");
  EXPECT_EQ(stored(), "null");
  EXPECT_EQ(controller_->updates,
            (std::vector<AuthUserUpdate>{{std::nullopt, 0s, "null"}, {std::nullopt, 250ms, "null"}}));
  EXPECT_GE(reply.after, 250ms);
}

INSTANTIATE_TEST_SUITE_P(AuthUser, AuthUserSignOutTest, ::testing::Values(R"({})", R"({"user": null})"));

// A user record without a string id and e-mail fails the decoding: the
// earlier user stays and the policy hears nothing.
class AuthUserRefusedTest : public AuthUserChangedHandlerTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(AuthUserRefusedTest, failsBeforeItRunsAndKeepsTheEarlierUser) {
  ASSERT_TRUE(change(R"({"user": {"id": "u0", "email": "old@example.com"}})").succeeded);
  controller_->updates.clear();

  auto reply = change(GetParam());

  EXPECT_FALSE(reply.succeeded);
  EXPECT_EQ(reply.error, *RequestHandlerErrorReason::failedToDecodeInput().errorDescription());
  EXPECT_EQ(stored(), R"({"email":"old@example.com","id":"u0"})");
  EXPECT_TRUE(controller_->updates.empty());
}

INSTANTIATE_TEST_SUITE_P(AuthUser, AuthUserRefusedTest,
                         ::testing::Values(R"({"user": {"id": "u1"}})", R"({"user": {"email": "a@b.c"}})",
                                           R"({"user": {"id": 1, "email": "a@b.c"}})", R"({"user": "u1"})",
                                           R"({"user": []})"));

TEST_F(AuthUserChangedHandlerTest, withoutAControllerTheReportStillSucceeds) {
  AppWindowHandlers::Services services;
  services.clock = time().continuous();
  AppWindowHandlers::setServices(std::move(services));
  auto reply = change(R"({"user": null})");
  EXPECT_TRUE(reply.succeeded) << reply.error.value_or("");
  EXPECT_TRUE(controller_->updates.empty());
}

}  // namespace
}  // namespace tolvane::testing
