#include "TolvaneMacOSAccessibility/MessageTable.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using tolvane::MacOSAccessibility::MessageTable;
using Request = tolvane::XPC::Accessibility::Request;
using Reply = std::optional<std::string>;

// An owner that notes which handler ran and with what.
struct NotingOwner {
  Reply warmUp(Request::WarmUp) {
    calls.push_back("warmUp");
    return std::nullopt;
  }
  Reply appMenuBar(Request::AppMenuBar request) {
    calls.push_back("appMenuBar " + std::to_string(request.pid));
    return "menu";
  }
  Reply pressMenuItem(Request::PressMenuItem request, const ::XPC::XPCReceivedMessage& message) {
    calls.push_back("pressMenuItem " + request.path.at(0) + (message.expectsReply() ? " reply" : " one way"));
    return std::nullopt;
  }
  std::vector<std::string> calls;
};

MessageTable<NotingOwner> notingTable() {
  MessageTable<NotingOwner> table;
  table.bind<Request::WarmUp>(&NotingOwner::warmUp);
  table.bind<Request::AppMenuBar>(&NotingOwner::appMenuBar);
  table.bind<Request::PressMenuItem>(&NotingOwner::pressMenuItem);
  return table;
}

::XPC::XPCReceivedMessage received(std::string payload, bool expectsReply = true) {
  return ::XPC::XPCReceivedMessage(std::move(payload), expectsReply, false, nullptr);
}

TEST(MessageTableTest, EachIdRunsItsOwnHandlerWithTheDecodedMessage) {
  auto table = notingTable();
  EXPECT_EQ(table.size(), 3u);
  NotingOwner owner;
  struct Case {
    std::string payload;
    bool expectsReply;
    Reply reply;
    std::string call;
  };
  std::vector<Case> cases{
      {R"({"id":"AppMenuBar","pid":7,"useCache":true})", true, "menu", "appMenuBar 7"},
      // The id need not come first.
      {R"({"pid":9,"useCache":false,"id":"AppMenuBar"})", true, "menu", "appMenuBar 9"},
      {R"({"id":"WarmUp"})", true, std::nullopt, "warmUp"},
      {R"({"id":"PressMenuItem","path":["File"]})", false, std::nullopt, "pressMenuItem File one way"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    owner.calls.clear();
    auto message = received(c.payload, c.expectsReply);
    auto id = tolvane::MacOSAccessibility::receivedMessageId(message);
    ASSERT_TRUE(id);
    const auto* run = table.find(*id);
    ASSERT_NE(run, nullptr);
    auto outcome = (*run)(owner, message);
    ASSERT_TRUE(std::holds_alternative<Reply>(outcome));
    EXPECT_EQ(std::get<Reply>(outcome), c.reply);
    EXPECT_EQ(owner.calls, std::vector<std::string>{c.call});
  }
}

TEST(MessageTableTest, TheIdIsReadAloneAndLookedUpExactly) {
  auto table = notingTable();
  using tolvane::MacOSAccessibility::receivedMessageId;
  // Fields of any shape beside the id do not matter to its reading.
  EXPECT_EQ(receivedMessageId(received(R"({"id":"AppMenuBar","pid":"seven"})")), "AppMenuBar");
  EXPECT_EQ(table.find("appMenuBar"), nullptr);
  EXPECT_EQ(table.find("AppMenuBar "), nullptr);
  EXPECT_EQ(table.find("CloseWindow"), nullptr);
  for (const char* payload : {"not json", "[]", R"({"pid":7})", R"({"id":7})", R"("AppMenuBar")"}) {
    SCOPED_TRACE(payload);
    EXPECT_FALSE(receivedMessageId(received(payload)));
  }
}

TEST(MessageTableTest, FieldsThatDoNotDecodeGiveTheErrorWithoutCallingTheHandler) {
  auto table = notingTable();
  NotingOwner owner;
  struct Case {
    std::string payload;
    std::string path;
  };
  std::vector<Case> cases{
      {R"({"id":"AppMenuBar","pid":"seven","useCache":true})", "pid"},
      {R"({"id":"PressMenuItem"})", ""},
      {R"({"id":"PressMenuItem","path":"File"})", "path"},
      {R"({"id":"PressMenuItem","path":["File",3]})", "path.Index 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    auto message = received(c.payload);
    const auto* run = table.find(*tolvane::MacOSAccessibility::receivedMessageId(message));
    ASSERT_NE(run, nullptr);
    auto outcome = (*run)(owner, message);
    ASSERT_TRUE(std::holds_alternative<Foundation::AnyError>(outcome));
    const auto& error = std::get<Foundation::AnyError>(outcome);
    ASSERT_TRUE(error);
    EXPECT_EQ(tolvane::MacOSAccessibility::codingPathText(*error), c.path);
  }
  EXPECT_TRUE(owner.calls.empty());
}

TEST(MessageTableDeathTest, AnIdBoundTwiceStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto table = notingTable();
        table.bind<Request::WarmUp>(&NotingOwner::warmUp);
      },
      "Fatal error: The message id \"WarmUp\" is bound twice");
}

}  // namespace
