/*
 * Checks how the logo choice is parsed from text, saved to user defaults and read back under
 * different build flavors. The parsing test calls the conversion functions directly; the other two
 * drive the setter and getter through a defaults suite and look at the raw key beside them, so
 * that a value hidden by the getter can be told from one that was not stored.
 */
#include "TolvaneDesktopApp/BackendHost/InternalLogoVariant.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane {
namespace {

class InternalLogoVariantTest : public ::testing::Test {
 protected:
  // Gives nullopt both when the key is absent and when its value is not text.
  std::optional<std::string> stored() const {
    auto value = defaults_->objectForKey("tolvane_InternalLogoVariant");
    if (!value || !value->get<std::string>()) return std::nullopt;
    return *value->get<std::string>();
  }
  // Writes the key directly, past the setter's flavor check and its fixed set of texts.
  void store(const std::string& text) {
    defaults_->setObject(CoreFoundation::PropertyList(text), "tolvane_InternalLogoVariant");
  }

  // Members are initialized in this order: the variable needs the folder's path, and the suite is
  // opened once the variable is set.
  testing::TemporaryFolder folder_{"logo"};
  testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  std::shared_ptr<Foundation::NSUserDefaults> defaults_ =
      Foundation::NSUserDefaults::suite("com.tolvane-m.macos.tests", "logo");
};

TEST_F(InternalLogoVariantTest, TextsReadAsTheirCasesAndAnythingElseAsTheDefault) {
  EXPECT_EQ(tolvaneLogoVariant("lines-square"), TolvaneLogoVariant::linesSquare);
  EXPECT_EQ(tolvaneLogoVariant("lines-rounded"), TolvaneLogoVariant::linesRounded);
  for (std::optional<std::string_view> other :
       {std::optional<std::string_view>("lines"), std::optional<std::string_view>("default"),
        std::optional<std::string_view>(""), std::optional<std::string_view>()}) {
    EXPECT_EQ(tolvaneLogoVariant(other), TolvaneLogoVariant::default_);
  }
  EXPECT_EQ(rawValue(TolvaneLogoVariant::default_), "default");
  EXPECT_EQ(rawValue(TolvaneLogoVariant::linesSquare), "lines-square");
  EXPECT_EQ(rawValue(TolvaneLogoVariant::linesRounded), "lines-rounded");
}

TEST_F(InternalLogoVariantTest, DevelopmentAndInternalBuildsKeepTheChoice) {
  for (auto flavor : {BuildFlavor::development, BuildFlavor::internal}) {
    SCOPED_TRACE(std::string(rawValue(flavor)));
    setInternalLogoVariant(TolvaneLogoVariant::linesRounded, *defaults_, flavor);
    EXPECT_EQ(stored(), "lines-rounded");
    EXPECT_EQ(internalLogoVariant(*defaults_, flavor), TolvaneLogoVariant::linesRounded);
    // Choosing the default removes the key; the text "default" is not stored.
    setInternalLogoVariant(TolvaneLogoVariant::default_, *defaults_, flavor);
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(internalLogoVariant(*defaults_, flavor), TolvaneLogoVariant::default_);
    store("lines");
    EXPECT_EQ(internalLogoVariant(*defaults_, flavor), TolvaneLogoVariant::default_);
    defaults_->removeObjectForKey("tolvane_InternalLogoVariant");
  }
}

TEST_F(InternalLogoVariantTest, ProductionAndStagingBuildsIgnoreIt) {
  for (auto flavor : {BuildFlavor::production, BuildFlavor::staging}) {
    SCOPED_TRACE(std::string(rawValue(flavor)));
    store("lines-square");
    EXPECT_EQ(internalLogoVariant(*defaults_, flavor), TolvaneLogoVariant::default_);
    // Covers both ways the setter could touch the key: a write would leave "lines-rounded", a
    // removal nothing.
    setInternalLogoVariant(TolvaneLogoVariant::linesRounded, *defaults_, flavor);
    setInternalLogoVariant(TolvaneLogoVariant::default_, *defaults_, flavor);
    EXPECT_EQ(stored(), "lines-square");
  }
}

}  // namespace
}  // namespace tolvane
