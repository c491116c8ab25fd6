// Encoding and decoding an IPC-sized record as JSON text: through the coding
// framework (JSONEncoder / JSONDecoder), and, as the baseline, the same
// struct through Boost.JSON's value_from / value_to with serialize / parse.

#include <benchmark/benchmark.h>

#include <boost/describe.hpp>
#include <boost/json.hpp>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"

namespace record {

enum class Kind { application, command, file, snippet };
// Gives Boost.Describe the names that rawValue and fromRawValue look up. An enumerator added to
// Kind but not listed here would make rawValue answer "application", its fallback for an unknown
// value.
BOOST_DESCRIBE_ENUM(Kind, application, command, file, snippet)
inline std::string_view rawValue(Kind kind) { return boost::describe::enum_to_string(kind, "application"); }
// Turns a name back into its Kind, matching the spelling exactly: "file" gives Kind::file, while a
// name outside the list, such as "folder", gives nullopt.
inline std::optional<Kind> fromRawValue(tolvane::Tag<Kind>, std::string_view raw) {
  Kind kind;
  // enum_from_string reads a null-terminated string, which a string_view need not be, hence the
  // copy. The temporary lives until the whole condition has been evaluated, so the pointer stays
  // valid for the call.
  if (boost::describe::enum_from_string(raw.data() == nullptr ? "" : std::string(raw).c_str(), kind)) return kind;
  return std::nullopt;
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<Kind>) { return {"Bench", "Kind"}; }

struct Icon {
  std::string source;
  long width = 0;
  long height = 0;
  bool isTemplate = false;
};
BOOST_DESCRIBE_STRUCT(Icon, (), (source, width, height, isTemplate))

struct Item {
  std::string id;
  std::string title;
  std::optional<std::string> subtitle;
  Kind kind = Kind::application;
  Icon icon;
  std::vector<std::string> keywords;
  long rank = 0;
  double score = 0;
  bool enabled = false;
  bool pinned = false;
  Foundation::Date createdAt;
  Foundation::Date updatedAt;
  std::optional<long> useCount;
  std::string ownerName;
  std::string extensionName;
  std::vector<Icon> accessories;
  long width = 0;
  long height = 0;
  std::string url;
  std::optional<std::string> alias;
};
// Boost.JSON finds the members through this list and uses their names as keys. A field added to
// Item but not here would drop out of the baseline's text without a compile error.
BOOST_DESCRIBE_STRUCT(Item, (),
                      (id, title, subtitle, kind, icon, keywords, rank, score, enabled, pinned, createdAt, updatedAt,
                       useCount, ownerName, extensionName, accessories, width, height, url, alias))

}  // namespace record

namespace Foundation {
// The baseline's rule for dates: seconds since 2001, as the framework's default.
inline void tag_invoke(boost::json::value_from_tag, boost::json::value& json, const Date& date) {
  json = date.timeIntervalSinceReferenceDate();
}
inline Date tag_invoke(boost::json::value_to_tag<Date>, const boost::json::value& json) {
  // to_number also accepts a number parsed as an integer, so a whole-second date without a
  // fraction still reads; a value that is not a number throws.
  return Date::fromTimeIntervalSinceReferenceDate(json.to_number<double>());
}
}  // namespace Foundation

namespace {

// Returns the same values on each call, so the four benchmarks work on equal records. Here pinned
// stays false and alias stays empty.
record::Item makeItem() {
  record::Item item;
  item.id = "com.tolvane.app/calendar-7f3a";
  item.title = "Open Calendar";
  item.subtitle = "Applications";
  item.kind = record::Kind::command;
  item.icon = {"file:///Applications/Calendar.app/icon.png", 64, 64, false};
  item.keywords = {"calendar", "events", "schedule", "meeting"};
  item.rank = 12;
  item.score = 0.8125;
  item.enabled = true;
  item.createdAt = Foundation::Date::fromTimeIntervalSinceReferenceDate(726184800.25);
  item.updatedAt = Foundation::Date::fromTimeIntervalSinceReferenceDate(726271200.5);
  item.useCount = 42;
  item.ownerName = "tolvane";
  item.extensionName = "calendar";
  item.accessories = {{"tag", 16, 16, true}, {"date", 16, 16, true}};
  item.width = 750;
  item.height = 474;
  item.url = "tolvane://extensions/tolvane/calendar";
  return item;
}

void BM_FrameworkEncode(benchmark::State& state) {
  tolvane::JSONEncoder encoder;
  auto item = makeItem();
  for (auto _ : state) {
    auto text = encoder.encode(item);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_FrameworkEncode);

void BM_BoostJSONEncode(benchmark::State& state) {
  auto item = makeItem();
  for (auto _ : state) {
    auto text = boost::json::serialize(boost::json::value_from(item));
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_BoostJSONEncode);

void BM_FrameworkDecode(benchmark::State& state) {
  tolvane::JSONDecoder decoder;
  // The input is made once, before the timed loop, and comes from the framework's own encoder; the
  // baseline likewise decodes text that Boost.JSON wrote.
  auto text = tolvane::JSONEncoder().encode(makeItem());
  for (auto _ : state) {
    auto item = decoder.decode<record::Item>(text);
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_FrameworkDecode);

void BM_BoostJSONDecode(benchmark::State& state) {
  auto text = boost::json::serialize(boost::json::value_from(makeItem()));
  for (auto _ : state) {
    // Two passes are timed: parse builds a complete JSON value, then value_to copies its fields
    // into an Item.
    auto item = boost::json::value_to<record::Item>(boost::json::parse(text));
    benchmark::DoNotOptimize(item);
  }
}
BENCHMARK(BM_BoostJSONDecode);

}  // namespace

BENCHMARK_MAIN();
