// Replays the request transcripts in tests/transcripts through the
// application's registry. Each *.jsonl file holds one case per line (blank
// lines and lines starting with "#" are skipped):
//
//   {"method":"…","source":"backend"|"frontend:<page>","data":"<argument bytes>", <outcome>}
//
// with exactly one outcome: "reply":"<reply bytes>" (the encoded result),
// "noReply":true (the handler replies with nothing), "error":"<reply
// message>" (the text the router sends back), or "unhandled":true (the
// registry has no such method; the router reports it).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "RequestHandlerTesting.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace transcript {

struct Case {
  std::string method;
  std::string source;
  std::string data;
  std::optional<std::string> reply;
  std::optional<bool> noReply;
  std::optional<std::string> error;
  std::optional<bool> unhandled;
};
BOOST_DESCRIBE_STRUCT(Case, (), (method, source, data, reply, noReply, error, unhandled))

}  // namespace transcript

namespace {

using namespace tolvane;

struct Line {
  std::string where;
  std::string text;
};

std::vector<Line> transcriptLines() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVANE_IPC_TRANSCRIPTS_DIR)) {
    if (entry.path().extension() == ".jsonl") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<Line> lines;
  for (const auto& file : files) {
    std::ifstream stream(file);
    std::string text;
    for (int number = 1; std::getline(stream, text); ++number) {
      if (text.empty() || text.front() == '#') continue;
      lines.push_back({file.filename().string() + ":" + std::to_string(number), text});
    }
  }
  return lines;
}

// What the router sends back for one request: the encoded result, nothing,
// or the reply message of the failure (an output that does not encode fails
// as `failedToEncodeOutput`).
struct Outcome {
  std::optional<std::string> reply;
  bool noReply = false;
  std::optional<std::string> error;
};

Outcome replay(RequestHandlerEntry entry, const std::string& data, IPCComponent source) {
  RequestHandlerResult result;
  try {
    result = tolvane::testing::callEntry(entry, data, source);
  } catch (const RequestHandlerError& failure) {
    return {std::nullopt, false, replyMessage(failure)};
  }
  if (!result) return {std::nullopt, true, std::nullopt};
  try {
    return {JSON::encoder().encodeRef(result->ref()), false, std::nullopt};
  } catch (...) {
    RequestHandlerError failure(RequestHandlerErrorReason::failedToEncodeOutput(), Foundation::currentError());
    return {std::nullopt, false, replyMessage(failure)};
  }
}

TEST(RequestHandlerTranscriptTest, EveryRecordedRequestGetsItsRecordedReply) {
  auto lines = transcriptLines();
  ASSERT_FALSE(lines.empty());
  const auto& table = requestHandlers();
  for (const auto& line : lines) {
    SCOPED_TRACE(line.where);
    transcript::Case c;
    ASSERT_NO_THROW(c = JSON::decoder().decode<transcript::Case>(line.text));
    int outcomes = (c.reply ? 1 : 0) + (c.noReply ? 1 : 0) + (c.error ? 1 : 0) + (c.unhandled ? 1 : 0);
    ASSERT_EQ(outcomes, 1) << "a case names exactly one outcome";
    auto source = IPCComponent::fromRawValue(c.source);
    ASSERT_TRUE(source) << c.source;

    auto found = table.find(std::string_view(c.method));
    if (c.unhandled) {
      EXPECT_EQ(found, table.end()) << c.method;
      continue;
    }
    ASSERT_NE(found, table.end()) << c.method;
    Outcome outcome = replay(found->second, c.data, *source);
    EXPECT_EQ(outcome.reply, c.reply);
    EXPECT_EQ(outcome.noReply, c.noReply.value_or(false));
    EXPECT_EQ(outcome.error, c.error);
  }
}

}  // namespace
