#include <gtest/gtest.h>

#include <string>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

using tolvane::DecodingError;
using Request = tolvane::XPC::Accessibility::Request;
using InjectSnippet = tolvane::XPC::Accessibility::Response::InjectSnippet;
using Step = InjectSnippet::Step;
using Source = InjectSnippet::CompletionSource;
using tolvane::testing::decodingFailure;

TEST(XPCAccessibilitySnippetInjectionTest, TheRequestCarriesItsPayloadInTableOrder) {
  Request::StartSnippetInjection::Payload payload;
  payload.plainText = "Hello";
  payload.replacementText = ";hi";
  payload.cursorOffsetFromEnd = 2;
  payload.responseTime = Request::StartSnippetInjection::ResponseTime::defaultTime;
  std::string json = encoded(Request::StartSnippetInjection("op-1", payload));
  EXPECT_EQ(json, R"({"id":"StartSnippetInjection","operationId":"op-1","payload":{"plainText":"Hello",)"
                  R"("replacementText":";hi","replaceEntireField":false,"cursorOffsetFromEnd":2,)"
                  R"("responseTime":"default","excludedBundleIds":[]}})");
  EXPECT_EQ(encoded(decoded<Request::StartSnippetInjection>(json)), json);

  payload.htmlText = "<b>Hello</b>";
  payload.replacementRangeAroundCursor = {{3, 1}};
  payload.excludedBundleIds = {"com.example.editor"};
  payload.targetProcessId = 812;
  payload.targetBundleId = "com.example.notes";
  payload.responseTime = Request::StartSnippetInjection::ResponseTime::extended;
  std::string full = encoded(Request::StartSnippetInjection("op-2", payload));
  EXPECT_EQ(full, R"({"id":"StartSnippetInjection","operationId":"op-2","payload":{"plainText":"Hello",)"
                  R"("htmlText":"<b>Hello<\/b>","replacementText":";hi","replacementRangeAroundCursor":)"
                  R"({"prefixLength":3,"suffixLength":1},"replaceEntireField":false,"cursorOffsetFromEnd":2,)"
                  R"("responseTime":"extended","excludedBundleIds":["com.example.editor"],"targetProcessId":812,)"
                  R"("targetBundleId":"com.example.notes"}})");
  EXPECT_EQ(encoded(decoded<Request::StartSnippetInjection>(full)), full);

  std::string unknownTime = json;
  unknownTime.replace(unknownTime.find("\"default\""), 9, "\"eventually\"");
  EXPECT_EQ(decodingFailure<Request::StartSnippetInjection>(unknownTime).kind(), DecodingError::Kind::dataCorrupted);
  std::string noExclusions = json;
  noExclusions.replace(noExclusions.find(R"(,"excludedBundleIds":[])"), 23, "");
  EXPECT_EQ(decodingFailure<Request::StartSnippetInjection>(noExclusions).kind(), DecodingError::Kind::keyNotFound);

  std::string cancel = encoded(Request::CancelSnippetInjection("op-1"));
  EXPECT_EQ(cancel, R"({"id":"CancelSnippetInjection","operationId":"op-1"})");
  EXPECT_EQ(decodingFailure<Request::StartSnippetInjection>(cancel).contextDescription(), "Unexpected message ID");
  EXPECT_EQ(decodingFailure<Request::CancelSnippetInjection>(json).contextDescription(), "Unexpected message ID");
}

TEST(XPCAccessibilitySnippetInjectionTest, WarmUpCarriesTheSettingsOnlyWhenReportingIsOn) {
  EXPECT_EQ(encoded(Request::WarmUp(std::nullopt)), R"({"id":"WarmUp"})");
  EXPECT_FALSE(decoded<Request::WarmUp>(R"({"id":"WarmUp"})").sentry);

  tolvane::XPC::SentryConfiguration settings{
      "https://key@example.invalid/1", "user-1", "0.71.5", "Production", std::nullopt, 0.25, true, false};
  std::string json = encoded(Request::WarmUp(settings));
  EXPECT_EQ(json, R"({"id":"WarmUp","sentry":{"dsn":"https:\/\/key@example.invalid\/1","userId":"user-1",)"
                  R"("releaseName":"0.71.5","environment":"Production","samplingRate":0.25,)"
                  R"("submitErrorsByDefault":true,"debugLogging":false}})");
  EXPECT_EQ(decoded<Request::WarmUp>(json).sentry, settings);
}

TEST(XPCAccessibilitySnippetInjectionTest, TheReplyCodesItsStepSourcesAsAFlatList) {
  InjectSnippet reply;
  reply.status = InjectSnippet::Status::succeeded;
  reply.method = InjectSnippet::Method::pasteboard;
  reply.stepCompletionSources = {{Step::deleteText, Source::accessibilityNotification},
                                 {Step::inject, Source::pasteboardDataProvider}};
  reply.mutationStarted = true;
  reply.didUsePasteboard = true;
  reply.duration = 0.5;
  std::string json = encoded(reply);
  EXPECT_EQ(json, R"({"status":"succeeded","method":"pasteboard","stepCompletionSources":["delete",)"
                  R"("accessibilityNotification","inject","pasteboardDataProvider"],"mutationStarted":true,)"
                  R"("cursorDidMove":false,"didUsePasteboard":true,"cancelState":"none","duration":0.5})");
  auto back = decoded<InjectSnippet>(json);
  EXPECT_EQ(back.stepCompletionSources, reply.stepCompletionSources);
  EXPECT_FALSE(back.failureReason);
  EXPECT_FALSE(back.failureMessage);

  for (const char* list : {R"(["delete","skipped","inject"])", R"(["delete","sometimes"])", R"(["erase","skipped"])"}) {
    std::string broken = json;
    auto start = broken.find('[');
    broken.replace(start, broken.find(']') - start + 1, list);
    EXPECT_EQ(decodingFailure<InjectSnippet>(broken).kind(), DecodingError::Kind::dataCorrupted) << list;
  }
  for (const char* key : {"status", "method", "cancelState"}) {
    std::string broken = json;
    auto at = broken.find(std::string("\"") + key + "\":\"") + std::string(key).size() + 4;
    broken.insert(at, "x");
    EXPECT_EQ(decodingFailure<InjectSnippet>(broken).kind(), DecodingError::Kind::dataCorrupted) << key;
  }

  tolvane::XPC::Accessibility::Response::SnippetInjectionCompleted completed("op-1", reply);
  std::string completedJson = encoded(completed);
  EXPECT_EQ(completedJson, R"({"id":"SnippetInjectionCompleted","operationId":"op-1","response":)" + json + "}");
}

TEST(XPCAccessibilitySnippetInjectionTest, MethodDescriptionsFollowTheStepsInOrder) {
  struct Case {
    std::map<Step, Source> sources;
    InjectSnippet::Method method;
    const char* sequence;
    std::optional<std::string> cursor;
  };
  const Case cases[] = {
      {{{Step::deleteText, Source::accessibilityNotification},
        {Step::inject, Source::pasteboardDataProvider},
        {Step::moveCursor, Source::hidEventTap}},
       InjectSnippet::Method::none,
       "Alpha Pi Kappa",
       "Kappa"},
      {{{Step::inject, Source::accessibilityVerification}, {Step::moveCursor, Source::accessibilitySuffixSelection}},
       InjectSnippet::Method::accessibility,
       "Alpha Alpha",
       "Alpha Suffix"},
      {{{Step::deleteText, Source::skipped}, {Step::inject, Source::failed}},
       InjectSnippet::Method::keyboard,
       "Failed",
       std::nullopt},
      {{}, InjectSnippet::Method::pasteboard, "Pi", std::nullopt},
      {{}, InjectSnippet::Method::none, "None", std::nullopt},
      {{{Step::moveCursor, Source::skipped}}, InjectSnippet::Method::keyboard, "Kappa", std::nullopt},
  };
  for (const auto& item : cases) {
    InjectSnippet reply;
    reply.method = item.method;
    reply.stepCompletionSources = item.sources;
    EXPECT_EQ(reply.methodSequenceDescription(), item.sequence);
    EXPECT_EQ(reply.cursorMethodDescription(), item.cursor) << item.sequence;
  }
  EXPECT_EQ(tolvane::XPC::displayName(InjectSnippet::Method::accessibility), "Alpha (Accessibility)");
  EXPECT_EQ(tolvane::XPC::cursorMethodDescription(Source::accessibilityPrefixSelection), "Alpha Prefix");
}

}  // namespace
