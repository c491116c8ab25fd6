// The Shortcuts app's adapters: the records' text identifiers and left-out
// keys, a run's output as text or Base64, a failure as a reply record.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppleShortcutsHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneMacOSUtils/ShortcutsApp/AppleShortcut.hpp"

namespace tolvane::testing {
namespace {

using GetAll = ApplicationHandlers::AppleShortcutsGetAllAppleShortcutsHandler;
using Run = ApplicationHandlers::AppleShortcutsRunAppleShortcutHandler;

// The text must be a valid UUID, since the result is dereferenced without a check.
Foundation::UUID shortcutUUID(const char* text) { return *Foundation::UUID::fromString(text); }

TEST(AppleShortcutsHandlersTest, TheRecordsNameIdentifiersInUpperCaseAndLeaveOutWhatIsUnknown) {
  const AppleShortcut full{shortcutUUID("0a1b2c3d-4e5f-4061-8293-a4b5c6d7e8f9"), "Say", true,
                           AppleShortcut::Folder{shortcutUUID("1b2c3d4e-5f60-4172-8394-b5c6d7e8f9a0"), "Work"},
                           "/cache/say.png"};
  // The identifiers go in with lower-case letters and come out in upper case, and the coder writes
  // each "/" of the image path as "\/".
  EXPECT_EQ(JSON::encoder().encode(GetAll::shortcut(full)),
            R"({"id":"0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9","name":"Say","acceptsInput":true,)"
            R"("imagePath":"\/cache\/say.png","folder":{"id":"1B2C3D4E-5F60-4172-8394-B5C6D7E8F9A0","name":"Work"}})");
  // Not knowing whether input is accepted leaves the key out; the record further down, with a
  // known false, writes it.
  const AppleShortcut bare{std::nullopt, "Plain"};
  EXPECT_EQ(JSON::encoder().encode(GetAll::shortcut(bare)), R"({"name":"Plain"})");
  const AppleShortcut folderWithoutId{std::nullopt, "N", false, AppleShortcut::Folder{std::nullopt, "F"}};
  EXPECT_EQ(JSON::encoder().encode(GetAll::shortcut(folderWithoutId)),
            R"({"name":"N","acceptsInput":false,"folder":{"name":"F"}})");
}

// Bytes that are valid UTF-8 are sent as text: 0xC3 0xA9 is "é". The bytes 0xFF 0xD8 0x00 are not,
// so they become the Base64 "/9gA", with its slash escaped in the JSON.
TEST(AppleShortcutsHandlersTest, AnOutputIsItsTextElseItsBase64) {
  struct Case {
    std::optional<std::vector<std::uint8_t>> bytes;
    std::string reply;
  };
  const std::vector<Case> cases{
      {std::vector<std::uint8_t>{'h', 0xC3, 0xA9, 'l', 'l', 'o'}, R"({"success":true,"data":"héllo"})"},
      {std::vector<std::uint8_t>{0xFF, 0xD8, 0x00}, R"({"success":true,"data":"\/9gA"})"},
      {std::vector<std::uint8_t>{}, R"({"success":true,"data":""})"},
      {std::nullopt, R"({"success":true})"},
  };
  for (const auto& [bytes, reply] : cases) {
    // No output and an empty output differ: the first leaves out the data key, the second sends an
    // empty string.
    std::optional<Foundation::Data> data;
    if (bytes) data = Foundation::Data(*bytes);
    EXPECT_EQ(JSON::encoder().encode(Run::succeeded(data)), reply) << reply;
  }
}

// A failure does not throw; it is an ordinary reply with success false and the error's own
// description.
TEST(AppleShortcutsHandlersTest, AFailedRunIsAReplyWithTheBridgesText) {
  auto error = std::make_shared<AppleShortcut::Bridge::Error>(AppleShortcut::Bridge::Error::Case::shortcutNotFound);
  auto output = Run::failed(error);
  EXPECT_FALSE(output.success);
  EXPECT_EQ(output.data, std::nullopt);
  EXPECT_EQ(output.error, error->localizedDescription());
  EXPECT_FALSE(output.error->empty());
  // The key is absent altogether, not written as null.
  EXPECT_EQ(JSON::encoder().encode(output).find("\"data\""), std::string::npos);
}

}  // namespace
}  // namespace tolvane::testing
