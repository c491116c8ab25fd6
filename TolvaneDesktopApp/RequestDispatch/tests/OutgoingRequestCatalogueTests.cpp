/*
 * Checks the table of outgoing requests against itself and against the typed `IPCClient`
 * catalogue. Several tests walk the rows to pin down counts, order, input and output pairs,
 * isolation and destinations. The last one collects the client's methods by compile-time
 * reflection and matches them with the rows by name. Adding or moving a request usually means
 * updating several of the numbers here together.
 */
#include "TolvaneDesktopApp/RequestDispatch/OutgoingRequestCatalogue.hpp"

#include <gtest/gtest.h>

#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>

#include <map>
#include <set>
#include <string>
#include <utility>

#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"

namespace tolvane {
namespace {

// One method of the typed catalogue, as the schema declares it.
struct SchemaMethod {
  IPCMethodGroup group;
  bool hasInput;
  bool hasOutput;
};

// False for any type by default; the specialization below picks out the client's method
// descriptors, which is how `collect` knows where to stop descending.
template <class T>
constexpr bool kIsMethod = false;
template <class C, IPCMethodGroup G, class I, class O>
constexpr bool kIsMethod<IPCClientMethod<C, G, I, O>> = true;

// Walks the client's nested groups depth first and records each method under its full name. A type
// that isn't a method must be described to Boost.Describe, or this doesn't compile. `emplace`
// keeps the first entry if a name occurs twice.
template <class T>
void collect(const T& value, std::map<std::string, SchemaMethod>& methods) {
  if constexpr (kIsMethod<T>) {
    methods.emplace(std::string(value.name), SchemaMethod{T::kGroup, T::kHasInput, T::kHasOutput});
  } else {
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>(
        [&](auto member) { collect(value.*member.pointer, methods); });
  }
}

std::map<std::string, SchemaMethod> schemaMethods() {
  std::map<std::string, SchemaMethod> methods;
  // A default-constructed client is enough: names are read from the members, and the rest from
  // their types.
  collect(IPCClient{}, methods);
  return methods;
}

using Kind = OutgoingRequestDestination::Kind;

TEST(OutgoingRequestCatalogueTest, HoldsFortyOneBackendAndThirtyTwoPageRequestsOnceEach) {
  auto rows = outgoingRequestCatalogue();
  ASSERT_EQ(rows.size(), 73u);
  std::set<std::string_view> methods;
  std::size_t backend = 0;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    // `insert` reports false for a method already seen, so a duplicate row fails under its own
    // name.
    EXPECT_TRUE(methods.insert(rows[index].method).second) << rows[index].method;
    // The backend's table comes first, then the pages'.
    EXPECT_EQ(rows[index].destination.isPage(), index >= 41) << rows[index].method;
    if (!rows[index].destination.isPage()) ++backend;
  }
  EXPECT_EQ(backend, 41u);
  // Compares addresses: the lookup must return the row inside the table, not a copy. Row 67 is the
  // 27th page request, after the 41 backend ones.
  EXPECT_EQ(outgoingRequest("general.shouldCloseWindow"), &rows[41 + 26]);
  // This name is sent as a notification, so a request lookup must not find it.
  EXPECT_EQ(outgoingRequest("media.inputDevicesChanged"), nullptr);
}

// Counts distinct input and output pairs, not rows. The total of 51 + 15 = 66 is below the 73 rows
// because some methods share a pair.
TEST(OutgoingRequestCatalogueTest, CountsFiftyOneTypePairsWithoutAndFifteenWithOutput) {
  std::set<std::pair<std::string_view, std::string_view>> without;
  std::set<std::pair<std::string_view, std::string_view>> with;
  for (const auto& row : outgoingRequestCatalogue()) {
    // A row's shape and its output text must agree: "none" stands for no reply, anything else for
    // a reply.
    EXPECT_EQ(row.shape == OutgoingRequestShape::withReply, row.output != "none") << row.method;
    (row.output == "none" ? without : with).emplace(row.input, row.output);
  }
  EXPECT_EQ(without.size(), 51u);
  EXPECT_EQ(with.size(), 15u);
}

// Each inner list names methods with the same input and output. They are compared with the first
// of their group, so a mismatch names the method that differs.
TEST(OutgoingRequestCatalogueTest, SharedPairsDifferOnlyInTheirMethodText) {
  const std::vector<std::vector<std::string_view>> shared{
      {"ai.prepareForReveal", "general.prepareIfOpenedByHost", "system.networkConfigurationChanged",
       "system.powerSourceChanged", "calendars.notifyEventsChanged", "contacts.notifyContactsChanged"},
      {"focus.trackBlockedAppEvent", "focus.trackSnoozedAppEvent"},
      {"focus.trackBlockedWebsiteEvent", "focus.trackSnoozedWebsiteEvent"},
  };
  for (const auto& group : shared) {
    const auto* first = outgoingRequest(group.front());
    ASSERT_NE(first, nullptr);
    for (auto method : group) {
      const auto* row = outgoingRequest(method);
      ASSERT_NE(row, nullptr) << method;
      EXPECT_EQ(row->input, first->input) << method;
      EXPECT_EQ(row->output, first->output) << method;
      EXPECT_EQ(row->shape, first->shape) << method;
    }
  }
  // Every other pair belongs to one method only.
  std::map<std::pair<std::string_view, std::string_view>, int> uses;
  for (const auto& row : outgoingRequestCatalogue()) ++uses[{row.input, row.output}];
  int sharedMethods = 0;
  for (const auto& [pair, count] : uses) {
    if (count > 1) sharedMethods += count;
  }
  // The groups above hold 6 + 2 + 2 = 10 methods. A new pair shared elsewhere, or one more method
  // in a group, raises the sum and fails here.
  EXPECT_EQ(sharedMethods, 10);
}

TEST(OutgoingRequestCatalogueTest, OnlyTheSevenFocusSessionRequestsRunOnTheMainActor) {
  std::set<std::string_view> mainActor;
  for (const auto& row : outgoingRequestCatalogue()) {
    if (row.isolation == OutgoingRequestIsolation::mainActor) mainActor.insert(row.method);
  }
  // Comparing whole sets catches both a focus request that has left the main actor and another
  // request that has joined it.
  EXPECT_EQ(mainActor,
            (std::set<std::string_view>{"focus.openEditSessionForm", "focus.pauseSession", "focus.resumeSession",
                                        "focus.restartSession", "focus.completeSession", "focus.cancelSession",
                                        "focus.moveSessionToMenuBar"}));
}

TEST(OutgoingRequestCatalogueTest, NamesEachPageRequestsDestination) {
  struct Case {
    std::string_view method;
    OutgoingRequestDestination destination;
  };
  // One or more examples per kind of destination. The own-page rows carry no identifier, since the
  // caller supplies the page when sending.
  const std::vector<Case> cases{
      {"ai.attachFiles", {Kind::fixedPage, FrontendIdentifier::ai, std::nullopt}},
      {"notes.navigateToNote", {Kind::fixedPage, FrontendIdentifier::notes, std::nullopt}},
      {"snippets.expandSnippet", {Kind::fixedPage, FrontendIdentifier::main, std::nullopt}},
      {"general.dispatchNativeEvent", {Kind::fixedPageOrOwnPage, FrontendIdentifier::main, std::nullopt}},
      {"general.notifyHyperKeyError", {Kind::eitherFixedPage, FrontendIdentifier::main, FrontendIdentifier::settings}},
      {"general.updateKeyboardLayoutSelection", {Kind::ownPage, std::nullopt, std::nullopt}},
      {"general.shouldCloseWindow", {Kind::ownPage, std::nullopt, std::nullopt}},
      {"system.updateWindowFocus", {Kind::backend, std::nullopt, std::nullopt}},
  };
  for (const auto& item : cases) {
    const auto* row = outgoingRequest(item.method);
    ASSERT_NE(row, nullptr) << item.method;
    EXPECT_EQ(row->destination, item.destination) << item.method;
  }
  std::map<Kind, int> kinds;
  for (const auto& row : outgoingRequestCatalogue()) ++kinds[row.destination.kind];
  // The four page kinds add up to 17 + 9 + 5 + 1 = 32, the number of page requests in the table.
  EXPECT_EQ(kinds[Kind::fixedPage], 17);
  EXPECT_EQ(kinds[Kind::ownPage], 9);
  EXPECT_EQ(kinds[Kind::fixedPageOrOwnPage], 5);
  EXPECT_EQ(kinds[Kind::eitherFixedPage], 1);
}

// Checks both directions: each row with a typed sender must match a declared method in group,
// input and output, and whatever the client declares beyond the rows must be exactly the listed
// names.
TEST(OutgoingRequestCatalogueTest, EveryTypedSenderMatchesItsRowAndTheUnsentDeclarationsHaveNoRow) {
  auto schema = schemaMethods();
  int typed = 0;
  for (const auto& row : outgoingRequestCatalogue()) {
    auto found = schema.find(std::string(row.method));
    if (!row.hasTypedSender) {
      // Records that come with their subsystem are not declared yet.
      EXPECT_EQ(found, schema.end()) << row.method;
      continue;
    }
    ++typed;
    ASSERT_NE(found, schema.end()) << row.method;
    const auto& method = found->second;
    EXPECT_EQ(method.group, row.destination.isPage() ? IPCMethodGroup::frontend : IPCMethodGroup::backend)
        << row.method;
    EXPECT_EQ(method.hasOutput, row.shape == OutgoingRequestShape::withReply) << row.method;
    EXPECT_EQ(method.hasInput, row.input != "none") << row.method;
    // Matched methods are removed, so `schema` ends up holding just the declarations that have no
    // row. `method` refers into the erased entry and must not be used after this.
    schema.erase(found);
  }
  // Seven of the 73 rows have no typed sender, which leaves 66 matches.
  EXPECT_EQ(typed, 73 - 7);
  // A notification in the client's catalogue; it rightly has no request row and is taken out
  // before the leftovers are compared.
  schema.erase("media.inputDevicesChanged");
  std::set<std::string> unsent;
  for (const auto& [name, method] : schema) unsent.insert(name);
  EXPECT_EQ(unsent, (std::set<std::string>{"diagnostics.clearIssue", "diagnostics.setIssue",
                                           "general.confirmExternalCommandLaunch", "image.renderImages",
                                           "permissions.notifyPermissionChanged", "settings.getCloudSyncSettings",
                                           "settings.getCloudSyncStatus", "userDefaults.get"}));
}

}  // namespace
}  // namespace tolvane
