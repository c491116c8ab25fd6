/*
 * Pins the text form of IPC endpoints and of the frontend identifiers inside them. The backend is
 * one bare word, a frontend is a prefix, a colon and an identifier, and parsing is exact, so text
 * and value map one to one. One test parses fixed strings, another sends every endpoint through
 * rawValue and back, and the identifier tests check the names alone and through the shared JSON
 * coders. Adding, renaming or reordering a FrontendIdentifier case means changing the expected
 * names or counts here.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"

namespace {

using namespace tolvane;

TEST(IPCComponentTest, ParsesOnlyExactRawValues) {
  struct Case {
    const char* text;
    std::optional<IPCComponent> expected;
  };
  const Case cases[] = {
      {"backend", IPCComponent::backend()},
      {"backend:x", std::nullopt},
      {"backend:", std::nullopt},
      {"Backend", std::nullopt},
      {"frontend:main", IPCComponent::frontend(FrontendIdentifier::main)},
      {"frontend:themeStudio", IPCComponent::frontend(FrontendIdentifier::themeStudio)},
      {"frontend:", std::nullopt},
      {"frontend:Main", std::nullopt},
      {"frontend", std::nullopt},
      {"frontend:main:x", std::nullopt},
      {"Frontend:main", std::nullopt},
      {"", std::nullopt},
  };
  // A near miss gives nullopt, not the endpoint it starts with: "frontend:main:x" must not parse
  // as the main frontend.
  for (const auto& c : cases) EXPECT_EQ(IPCComponent::fromRawValue(c.text), c.expected) << c.text;
}

TEST(IPCComponentTest, EveryEndpointPrintsAndParsesBackToItself) {
  std::vector<IPCComponent> endpoints{IPCComponent::backend()};
  for (auto identifier : allCases<FrontendIdentifier>()) endpoints.push_back(IPCComponent::frontend(identifier));
  // One backend plus ten frontend identifiers.
  ASSERT_EQ(endpoints.size(), 11u);
  std::unordered_set<std::string> texts;
  for (const auto& endpoint : endpoints) {
    texts.insert(endpoint.rawValue());
    EXPECT_EQ(IPCComponent::fromRawValue(endpoint.rawValue()), endpoint) << endpoint.rawValue();
  }
  // The set drops duplicates, so 11 texts from 11 endpoints means that no two endpoints share a
  // raw value.
  EXPECT_EQ(texts.size(), 11u);
  EXPECT_EQ(IPCComponent::frontend(FrontendIdentifier::main).rawValue(), "frontend:main");
  EXPECT_EQ(IPCComponent::frontend(FrontendIdentifier::quickLook).rawValue(), "frontend:quickLook");
  EXPECT_EQ(IPCComponent::backend().rawValue(), "backend");
  EXPECT_TRUE(IPCComponent::backend().isBackend());
  EXPECT_EQ(IPCComponent::backend().frontendIdentifier(), std::nullopt);
  EXPECT_EQ(IPCComponent::frontend(FrontendIdentifier::ai).frontendIdentifier(), FrontendIdentifier::ai);
}

TEST(FrontendIdentifierTest, RawValuesAreTheCaseNamesInCaseOrder) {
  const char* expected[] = {"main",    "ai",  "settings", "themeStudio", "playground",
                            "welcome", "hud", "notes",    "feedback",    "quickLook"};
  auto cases = allCases<FrontendIdentifier>();
  // A length mismatch must stop the test here, because the loop indexes expected by the size of
  // cases and could read past its end.
  ASSERT_EQ(cases.size(), std::size(expected));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(rawValue(cases[i]), expected[i]);
    EXPECT_EQ(fromRawValue<FrontendIdentifier>(expected[i]), cases[i]);
  }
  EXPECT_EQ(fromRawValue<FrontendIdentifier>("Main"), std::nullopt);
  // An identifier hashes exactly as its raw text does.
  EXPECT_EQ(std::hash<FrontendIdentifier>{}(FrontendIdentifier::notes), std::hash<std::string_view>{}("notes"));
}

TEST(FrontendIdentifierTest, IsCodedAsItsRawValue) {
  EXPECT_EQ(JSON::encoder().encode(FrontendIdentifier::themeStudio), R"("themeStudio")");
  EXPECT_EQ(JSON::decoder().decode<FrontendIdentifier>(R"("themeStudio")"), FrontendIdentifier::themeStudio);
  // The input is a well-formed JSON string, so the failure comes from matching the text to a case,
  // not from parsing.
  auto error = tolvane::testing::decodingFailure<FrontendIdentifier>(R"("theme-studio")");
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(error.contextDescription(), "Cannot initialize FrontendIdentifier from invalid String value theme-studio");
}

}  // namespace
