/*
 * Pins down the updater's messages as peers see them: the JSON of requests, announcements and
 * steps, the errors for input that does not fit, the progress texts, the stage of a step and what
 * reaches the log metadata. Values pass through `encoded` and `decoded`, which use the XPC message
 * coders, so the expected strings depend on the key order and spacing of those coders. The tests
 * build their own values; the last one also replaces the shared redactor and has to put it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Messages.hpp"

namespace {

using namespace tolvane;
using tolvane::testing::decodingFailure;
using Updater::RestartStep;
using Updater::UpdateStage;
using Updater::UpdateStep;

template <class T>
std::string encoded(const T& value) {
  // Uses the message encoder of the XPC layer, so a change to that encoder's settings shows up in
  // the literal strings compared below.
  return tolvane::XPC::messageEncoder().encode(value);
}
// `T` appears only in the return type and cannot be deduced, so callers name it:
// `decoded<UpdateStep>(json)`.
template <class T>
T decoded(const std::string& json) {
  return tolvane::XPC::messageDecoder().decode<T>(json);
}

Foundation::URL file(const std::string& path) { return Foundation::URL::fileURL(path); }

TEST(UpdaterMessagesTest, AnUpdateRequestAlwaysWritesSilentAndLeavesOutAnAbsentBackendFolder) {
  Updater::Request::Update request(file("/Apps/Tolvane.app"), file("/tmp/u.dmg"), file("/Apps/Tolvane.app"), false,
                                   std::nullopt);
  std::string json = encoded(request);
  // Index 0 is the opening brace, so finding the pair at 1 proves that `id` is the first key and
  // that no blank precedes it.
  EXPECT_EQ(json.find(R"("id":"Update")"), 1u) << json;
  EXPECT_NE(json.find(R"("silent":false)"), std::string::npos) << json;
  // An absent folder has to leave no key at all; a key with a null value would fail here.
  EXPECT_EQ(json.find("backendDirectoryURL"), std::string::npos) << json;
  EXPECT_EQ(decoded<Updater::Request::Update>(json), request);

  // Without "silent" and the backend folder: not silent, no folder.
  auto bundle = encoded(file("/Apps/Tolvane.app"));
  // The URL's JSON is produced by the encoder and spliced in, so this input does not depend on how
  // a URL is written.
  auto minimal = decoded<Updater::Request::Update>(R"({"id":"Update","bundleURL":)" + bundle + R"(,"archiveURL":)" +
                                                   bundle + R"(,"targetURL":)" + bundle + "}");
  EXPECT_FALSE(minimal.silent);
  EXPECT_FALSE(minimal.backendDirectoryURL);

  // The opposite case: `silent` is true, the folder is present, the target differs from the
  // bundle, and the archive path has a space and a non-ASCII letter that must survive the round
  // trip.
  Updater::Request::Update full(file("/Apps/Tolvane.app"), file("/tmp/ü pdate.dmg"), file("/Apps/New.app"), true,
                                file("/home/me/Library/node"));
  EXPECT_EQ(decoded<Updater::Request::Update>(encoded(full)), full);
}

TEST(UpdaterMessagesTest, RequestsAndAnnouncementsRefuseAnotherMessagesId) {
  // The step would fit an update announcement, so the `id` is what gets this message refused.
  auto wrong = decodingFailure<Updater::Announcement::Update>(R"({"id":"Restart","step":{"kickstart":{}}})");
  EXPECT_EQ(wrong.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(wrong.contextDescription(), "Unexpected message ID");
  // ASSERT rather than EXPECT: an empty path must end the test before the next statement indexes
  // element 0.
  ASSERT_EQ(wrong.codingPath().size(), 1u);
  EXPECT_EQ(wrong.codingPath()[0].stringValue(), "id");

  Updater::Request::Replace replace(file("/tmp/New.app"), file("/Apps/Tolvane.app"), std::nullopt);
  std::string json = encoded(replace);
  EXPECT_EQ(json.find("cleanupURL"), std::string::npos) << json;
  // Feeds a replace request to the restart type, which must refuse it by its `id`, as the
  // announcement above was refused.
  EXPECT_EQ(decodingFailure<Updater::Request::Restart>(json).contextDescription(), "Unexpected message ID");
  EXPECT_EQ(decoded<Updater::Request::Replace>(json), replace);

  Updater::Request::Restart restart(file("/Apps/Tolvane.app"), file("/data/node"));
  EXPECT_EQ(decoded<Updater::Request::Restart>(encoded(restart)), restart);
}

TEST(UpdaterMessagesTest, StepsAreCodedWithTheirCaseAsTheOneKey) {
  // Whole strings are compared: a case without a payload is an empty object under its name, and
  // `failed` carries its text under `reason`.
  EXPECT_EQ(encoded(Updater::Announcement::Update(UpdateStep::Kind::mountingDiskImage)),
            R"({"id":"Update","step":{"mountingDiskImage":{}}})");
  EXPECT_EQ(encoded(Updater::Announcement::Restart(RestartStep::failed("disk full"))),
            R"({"id":"Restart","step":{"failed":{"reason":"disk full"}}})");
  EXPECT_EQ(encoded(Updater::Announcement::Replace(Updater::ReplaceStep::Kind::finished)),
            R"({"id":"Replace","step":{"finished":{}}})");

  // "succceeded", with three letters c, is the one spelling peers use.
  EXPECT_EQ(decoded<Updater::Announcement::Restart>(R"({"id":"Restart","step":{"succceeded":{}}})").step.kind(),
            RestartStep::Kind::succceeded);
  // The recognised keys number none, none and two. The unknown `succeeded` is not counted, so it
  // fails with the same error as an empty object.
  for (const char* step : {R"({"succeeded":{}})", R"({})", R"({"preparation":{},"awaitingRestart":{}})"}) {
    auto error =
        decodingFailure<Updater::Announcement::Restart>(std::string(R"({"id":"Restart","step":)") + step + "}");
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << step;
    EXPECT_EQ(error.contextDescription(), "Invalid number of keys found, expected one.") << step;
  }
  // Here the one key is known, so the count is accepted and the missing `reason` is what fails.
  EXPECT_EQ(decodingFailure<UpdateStep>(R"({"failed":{}})").kind(), DecodingError::Kind::keyNotFound);

  // The quotes in the last reason check that escaping is undone on the way back.
  for (auto step : {UpdateStep(UpdateStep::Kind::kickstart), UpdateStep(UpdateStep::Kind::restartingApplication),
                    UpdateStep::failed("Verifying archive failed: \"x\"")}) {
    EXPECT_EQ(decoded<UpdateStep>(encoded(step)), step) << step.description();
  }
}

TEST(UpdaterMessagesTest, DescriptionsAreTheProgressTexts) {
  EXPECT_EQ(UpdateStep(UpdateStep::Kind::kickstart).description(), "Kickstarting update process");
  EXPECT_EQ(UpdateStep(UpdateStep::Kind::copyingDiskImageContent).description(),
            "Copying application bundle from disk image");
  EXPECT_EQ(UpdateStep(UpdateStep::Kind::finishedSuccessfully).description(), "Update finished successfully");
  // The prefix ends in a blank and is kept whole with an empty reason; nothing is trimmed.
  EXPECT_EQ(UpdateStep::failed("").description(), "Update failed. ");
  EXPECT_EQ(UpdateStep::failed("No space").description(), "Update failed. No space");
  EXPECT_EQ(RestartStep(RestartStep::Kind::succceeded).description(), "Restart was successful");
  EXPECT_EQ(RestartStep(RestartStep::Kind::preparation).description(), "Kickstarting the restart process");
  EXPECT_EQ(RestartStep::failed("x").description(), "Restart failed. x");
  EXPECT_EQ(Updater::ReplaceStep(Updater::ReplaceStep::Kind::finished).description(),
            "Bundle replacement finished successfully");
  EXPECT_EQ(Updater::ReplaceStep::failed("").description(), "Bundle replacement failed. ");
}

TEST(UpdaterMessagesTest, EveryUpdateStepBelongsToItsStage) {
  using K = UpdateStep::Kind;
  // A failed step belongs to `finished`, even with a reason that reads "early": the stage tells
  // that the update is over, not how far it got.
  const std::vector<std::tuple<UpdateStep, UpdateStage>> table = {
      {K::kickstart, UpdateStage::preparation},
      {K::removingQuarantine, UpdateStage::preparation},
      {K::shuttingDownApp, UpdateStage::critical},
      {K::replacingApplicationBundle, UpdateStage::critical},
      {K::restartingApplication, UpdateStage::cleanup},
      {K::finishedSuccessfully, UpdateStage::finished},
      {UpdateStep::failed("early"), UpdateStage::finished},
  };
  for (const auto& [step, stage] : table) EXPECT_EQ(step.stage(), stage) << step.description();

  EXPECT_EQ(Updater::updateStage("critical"), UpdateStage::critical);
  // The lookup is case-sensitive and answers an unknown word with an empty result.
  EXPECT_FALSE(Updater::updateStage("Critical"));
  EXPECT_EQ(Updater::rawValue(UpdateStage::cleanup), "cleanup");
}

TEST(UpdaterMessagesTest, StepsAreNeverRedactedAndStagesGoThroughTheRedactor) {
  // A redactor that takes the stage's word and the reason's word for names.
  SensitiveDataRedactor::Labels labels;
  labels.insertOrAssign("preparation", "username");
  labels.insertOrAssign("alice", "username");
  // Has to be installed before the calls below, which take the shared redactor rather than one
  // passed in.
  SensitiveDataRedactor::setSharedForTesting(std::make_shared<const SensitiveDataRedactor>(labels));

  using CoreFoundation::PropertyList;
  // "alice" is a label of the redactor, yet stays in the text although redaction is asked for with
  // `true`.
  EXPECT_EQ(Log::serializeForLogMetadata(UpdateStep::failed("alice cannot write"), true),
            PropertyList(std::string("Update failed. alice cannot write")));
  EXPECT_EQ(Log::serializeForLogMetadata(RestartStep::failed("alice"), true),
            PropertyList(std::string("Restart failed. alice")));
  EXPECT_EQ(Log::serializeForLogMetadata(Updater::ReplaceStep::failed("alice"), true),
            PropertyList(std::string("Bundle replacement failed. alice")));
  // The stage's word is a label too and is replaced; with `false` the same word comes out plain,
  // though the redactor is still installed.
  EXPECT_EQ(Log::serializeForLogMetadata(UpdateStage::preparation, true),
            PropertyList(std::string("<redacted_username>")));
  EXPECT_EQ(Log::serializeForLogMetadata(UpdateStage::preparation, false), PropertyList(std::string("preparation")));

  // The shared redactor outlives this test, so it is reset for whatever runs next. A failed EXPECT
  // does not return, so this is reached after a mismatch too.
  SensitiveDataRedactor::setSharedForTesting(nullptr);
}

}  // namespace
