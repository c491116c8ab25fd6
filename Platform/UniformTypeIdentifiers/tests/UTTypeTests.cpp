#include "UniformTypeIdentifiers/UTType.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <unordered_set>

namespace UniformTypeIdentifiers {
namespace {

TEST(UTTypeTest, AnIdentifierOfTheTableGivesItsTypeAndAnyOtherNothing) {
  ASSERT_TRUE(UTType::withIdentifier("public.png").has_value());
  EXPECT_EQ(UTType::withIdentifier("public.png")->identifier(), "public.png");
  EXPECT_EQ(*UTType::withIdentifier("public.png"), UTType::png());
  EXPECT_FALSE(UTType::withIdentifier("com.example.unknown").has_value());
  EXPECT_FALSE(UTType::withIdentifier("").has_value());
  // Identifiers of declared types compare exactly.
  EXPECT_FALSE(UTType::withIdentifier("PUBLIC.PNG").has_value());
}

struct ConformanceCase {
  const char* type;
  const char* supertype;
  bool conforms;
};

TEST(UTTypeTest, ConformanceFollowsTheHierarchyTransitively) {
  const ConformanceCase cases[] = {
      {"public.png", "public.png", true},
      {"public.png", "public.image", true},
      {"public.png", "public.data", true},
      {"public.png", "public.item", true},
      {"public.png", "public.content", true},
      {"public.png", "public.text", false},
      {"public.utf8-plain-text", "public.text", true},
      {"com.adobe.pdf", "public.composite-content", true},
      {"public.folder", "public.directory", true},
      {"public.folder", "public.data", false},
      {"com.apple.application-bundle", "com.apple.bundle", true},
      {"com.apple.application-bundle", "com.apple.package", true},
      {"com.apple.application-bundle", "public.directory", true},
      {"com.apple.application-bundle", "public.data", false},
      {"com.apple.systempreference.prefpane", "com.apple.bundle", true},
      {"public.image", "public.png", false},
      {"public.item", "public.data", false},
  };
  for (const auto& c : cases) {
    auto type = UTType::withIdentifier(c.type);
    auto supertype = UTType::withIdentifier(c.supertype);
    ASSERT_TRUE(type && supertype) << c.type << " " << c.supertype;
    EXPECT_EQ(type->conforms(*supertype), c.conforms) << c.type << " conforms to " << c.supertype;
  }
  EXPECT_TRUE(UTType::png().isSubtype(UTType::image()));
  EXPECT_FALSE(UTType::png().isSubtype(UTType::png()));
  EXPECT_TRUE(UTType::image().isSupertype(UTType::jpeg()));
}

TEST(UTTypeTest, SupertypesListEachTypeOnceNearestFirst) {
  auto supertypes = UTType::applicationBundle().supertypes();
  ASSERT_FALSE(supertypes.empty());
  EXPECT_EQ(supertypes.front(), UTType::application());
  std::unordered_set<UTType> seen(supertypes.begin(), supertypes.end());
  EXPECT_EQ(seen.size(), supertypes.size());
  EXPECT_TRUE(seen.contains(UTType::directory()));
  EXPECT_TRUE(seen.contains(UTType::item()));
  EXPECT_FALSE(seen.contains(UTType::applicationBundle()));
  EXPECT_TRUE(UTType::item().supertypes().empty());
}

struct ExtensionCase {
  const char* extension;
  const UTType& (*supertype)();
  std::optional<std::string> identifier;
};

TEST(UTTypeTest, AnExtensionGivesTheFirstTypeThatConformsToTheSupertype) {
  const ExtensionCase cases[] = {
      {"pdf", &UTType::data, "com.adobe.pdf"},
      {"PDF", &UTType::data, "com.adobe.pdf"},
      {"png", &UTType::image, "public.png"},
      {"jpg", &UTType::data, "public.jpeg"},
      {"JPEG", &UTType::data, "public.jpeg"},
      {"txt", &UTType::text, "public.plain-text"},
      {"md", &UTType::plainText, "net.daringfireball.markdown"},
      {"png", &UTType::text, std::nullopt},
      // Bundles are folders: their extensions conform to no data type.
      {"app", &UTType::data, std::nullopt},
      {"app", &UTType::bundle, "com.apple.application-bundle"},
      {"prefPane", &UTType::package, "com.apple.systempreference.prefpane"},
      {"PREFPANE", &UTType::package, "com.apple.systempreference.prefpane"},
      {"appex", &UTType::bundle, "com.apple.application-and-system-extension"},
      {"unknownext", &UTType::data, std::nullopt},
      {"", &UTType::data, std::nullopt},
  };
  for (const auto& c : cases) {
    auto type = UTType::withFilenameExtension(c.extension, c.supertype());
    std::optional<std::string> identifier;
    if (type) identifier = type->identifier();
    EXPECT_EQ(identifier, c.identifier) << c.extension << " conforming to " << c.supertype().identifier();
  }
  EXPECT_EQ(UTType::withFilenameExtension("html"), UTType::html());
}

TEST(UTTypeTest, ExtensionsAndMIMETypesCompareWithoutCase) {
  EXPECT_EQ(UTType::withFilenameExtension("TXT"), UTType::plainText());
  EXPECT_EQ(UTType::withMIMEType("IMAGE/PNG", UTType::data()), UTType::png());
}

TEST(UTTypeTest, PreferredMIMETypeAndExtensionAreTheFirstConcreteOnes) {
  EXPECT_EQ(UTType::png().preferredMIMEType(), "image/png");
  EXPECT_EQ(UTType::jpeg().preferredMIMEType(), "image/jpeg");
  EXPECT_EQ(UTType::pdf().preferredMIMEType(), "application/pdf");
  EXPECT_EQ(UTType::svg().preferredMIMEType(), "image/svg+xml");
  EXPECT_EQ(UTType::plainText().preferredMIMEType(), "text/plain");
  // A family's wildcard is no MIME type of a file.
  EXPECT_EQ(UTType::image().preferredMIMEType(), std::nullopt);
  EXPECT_EQ(UTType::folder().preferredMIMEType(), std::nullopt);
  EXPECT_EQ(UTType::jpeg().preferredFilenameExtension(), "jpeg");
  EXPECT_EQ(UTType::folder().preferredFilenameExtension(), std::nullopt);
}

TEST(UTTypeTest, AMIMETypeGivesItsTypeWithinTheSupertype) {
  EXPECT_EQ(UTType::withMIMEType("image/jpeg", UTType::image()), UTType::jpeg());
  EXPECT_EQ(UTType::withMIMEType("text/plain", UTType::text()), UTType::plainText());
  EXPECT_EQ(UTType::withMIMEType("image/jpeg", UTType::text()), std::nullopt);
  EXPECT_EQ(UTType::withMIMEType("application/x-unknown", UTType::data()), std::nullopt);
}

TEST(UTTypeTest, TheWellKnownTypesAreDeclared) {
  for (const auto* type : {&UTType::item(),
                           &UTType::content(),
                           &UTType::data(),
                           &UTType::directory(),
                           &UTType::folder(),
                           &UTType::volume(),
                           &UTType::package(),
                           &UTType::bundle(),
                           &UTType::application(),
                           &UTType::applicationBundle(),
                           &UTType::applicationExtension(),
                           &UTType::text(),
                           &UTType::plainText(),
                           &UTType::utf8PlainText(),
                           &UTType::json(),
                           &UTType::html(),
                           &UTType::url(),
                           &UTType::fileURL(),
                           &UTType::image(),
                           &UTType::png(),
                           &UTType::jpeg(),
                           &UTType::tiff(),
                           &UTType::gif(),
                           &UTType::svg(),
                           &UTType::pdf()}) {
    EXPECT_EQ(UTType::withIdentifier(type->identifier()), *type) << type->identifier();
    EXPECT_TRUE(type->conforms(UTType::item()) || type->conforms(UTType::content())) << type->identifier();
  }
}

}  // namespace
}  // namespace UniformTypeIdentifiers

namespace UniformTypeIdentifiers {
namespace {

TEST(UTTypeTest, ADynamicIdentifierGivesADynamicTypeWithoutTags) {
  auto dynamic = UTType::withIdentifier("dyn.ah62d4rv4gu8y63n2nuuhg5pbsm4ca6dbsr4gnkduqf31k3pcr7u1e3basv61a3k");
  ASSERT_TRUE(dynamic.has_value());
  EXPECT_TRUE(dynamic->isDynamic());
  EXPECT_EQ(dynamic->preferredMIMEType(), std::nullopt);
  EXPECT_FALSE(dynamic->conforms(UTType::data()));
  EXPECT_FALSE(UTType::withIdentifier("dyn.").has_value());
  EXPECT_FALSE(UTType::png().isDynamic());
}

struct PasteboardTypeCase {
  const char* identifier;
  const char* supertype;
  std::optional<std::string> mimeType;
};

TEST(UTTypeTest, ThePasteboardsOwnTypesAreDeclared) {
  const PasteboardTypeCase cases[] = {
      {"public.utf16-external-plain-text", "public.plain-text", std::nullopt},
      {"public.utf8-tab-separated-values-text", "public.plain-text", std::nullopt},
      {"com.apple.flat-rtfd", "public.data", std::nullopt},
      {"public.url-name", "public.plain-text", std::nullopt},
      {"com.apple.cocoa.pasteboard.sound", "public.data", std::nullopt},
      {"com.apple.cocoa.pasteboard.character-formatting", "public.data", std::nullopt},
      {"com.apple.cocoa.pasteboard.paragraph-formatting", "public.data", std::nullopt},
      {"com.apple.cocoa.pasteboard.multiple-text-selection", "public.data", std::nullopt},
      {"com.apple.cocoa.pasteboard.color", "public.data", std::nullopt},
      {"public.rtf", "public.text", "text/rtf"},
  };
  for (const auto& c : cases) {
    auto type = UTType::withIdentifier(c.identifier);
    ASSERT_TRUE(type.has_value()) << c.identifier;
    EXPECT_FALSE(type->isDynamic()) << c.identifier;
    EXPECT_TRUE(type->conforms(*UTType::withIdentifier(c.supertype))) << c.identifier;
    EXPECT_EQ(type->preferredMIMEType(), c.mimeType) << c.identifier;
  }
}

}  // namespace
}  // namespace UniformTypeIdentifiers
