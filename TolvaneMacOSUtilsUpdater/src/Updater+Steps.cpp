#include "TolvaneMacOSUtilsUpdater/Updater+Steps.hpp"

#include <array>
#include <cstddef>
#include <span>

#include "TolvaneLog/SensitiveDataRedactor.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"

namespace tolvane::Updater {

namespace {

using CoreFoundation::PropertyList;

constexpr std::array<std::string_view, 4> kStageNames = {"preparation", "critical", "cleanup", "finished"};

constexpr std::array<std::string_view, 15> kUpdateKeys = {
    "kickstart",
    "verifyingArchive",
    "verifyingHostApplication",
    "verifyingLoadedDiskImages",
    "backingUpBundle",
    "mountingDiskImage",
    "verifyingDiskImage",
    "copyingDiskImageContent",
    "unmountingDiskImage",
    "removingQuarantine",
    "shuttingDownApp",
    "replacingApplicationBundle",
    "restartingApplication",
    "finishedSuccessfully",
    "failed",
};
constexpr std::array<std::string_view, 14> kUpdateDescriptions = {
    "Kickstarting update process",
    "Verifying archive file",
    "Verifying currently running application",
    "Verifying loaded disk images",
    "Backing up main application bundle",
    "Mounting archive file",
    "Verifying mounted disk image",
    "Copying application bundle from disk image",
    "Unmounting disk image",
    "Removing quarantine from application bundle",
    "Shutting down main application",
    "Replacing main application bundle",
    "Restarting main application",
    "Update finished successfully",
};
// The stages of the first thirteen steps; every later step is finished.
constexpr std::array<UpdateStage, 13> kUpdateStages = {
    UpdateStage::preparation, UpdateStage::preparation, UpdateStage::preparation, UpdateStage::preparation,
    UpdateStage::preparation, UpdateStage::preparation, UpdateStage::preparation, UpdateStage::preparation,
    UpdateStage::preparation, UpdateStage::preparation, UpdateStage::critical,    UpdateStage::critical,
    UpdateStage::cleanup,
};

constexpr std::array<std::string_view, 4> kRestartKeys = {"preparation", "awaitingRestart", "succceeded", "failed"};
constexpr std::array<std::string_view, 3> kRestartDescriptions = {
    "Kickstarting the restart process", "Awaiting application to restart", "Restart was successful"};

constexpr std::array<std::string_view, 2> kReplaceKeys = {"finished", "failed"};

template <std::size_t N>
std::string_view keyOf(const std::array<std::string_view, N>& keys, auto kind) {
  return keys[static_cast<std::size_t>(kind)];
}

// Writes the one key of a step: an empty record, or {"reason": ...} for
// the last case (`failed`) of every step type.
template <std::size_t N>
void encodeStep(Encoder& encoder, const std::array<std::string_view, N>& keys, std::size_t index,
                const std::string& reason) {
  auto container = encoder.container();
  auto nested = container.nestedContainer(CodingKeyRef(keys[index]));
  if (index == N - 1) nested.encode(reason, CodingKeyRef("reason"));
}

struct DecodedStep {
  std::size_t index = 0;
  std::string reason;
};

template <std::size_t N>
DecodedStep decodeStep(Decoder& decoder, const std::array<std::string_view, N>& keys, const TypeNameInfo& type) {
  auto container = decoder.container();
  auto key = XPC::singleCaseKey(container, std::span<const std::string_view>(keys), type);
  DecodedStep step;
  for (std::size_t i = 0; i < N; ++i) {
    if (keys[i] == key) step.index = i;
  }
  auto nested = container.nestedContainer(CodingKeyRef(key));
  if (step.index == N - 1) step.reason = nested.decode<std::string>(CodingKeyRef("reason"));
  return step;
}

}  // namespace

std::string_view rawValue(UpdateStage stage) { return kStageNames[static_cast<std::size_t>(stage)]; }

std::optional<UpdateStage> updateStage(std::string_view rawValue) {
  for (std::size_t i = 0; i < kStageNames.size(); ++i) {
    if (kStageNames[i] == rawValue) return static_cast<UpdateStage>(i);
  }
  return std::nullopt;
}

PropertyList serializeForLogMetadata(UpdateStage stage, bool redact) {
  std::string_view text = rawValue(stage);
  return PropertyList(redact ? SensitiveDataRedactor::redactShared(text) : std::string(text));
}

std::string UpdateStep::description() const {
  if (kind_ == Kind::failed) return "Update failed. " + reason_;
  return std::string(kUpdateDescriptions[static_cast<std::size_t>(kind_)]);
}

UpdateStage UpdateStep::stage() const {
  auto index = static_cast<std::size_t>(kind_);
  return index < kUpdateStages.size() ? kUpdateStages[index] : UpdateStage::finished;
}

// A step's text holds no personal data of its own, and a failure's reason is
// what an engineer needs to read: it is never redacted.
PropertyList UpdateStep::serializeForLogMetadata(bool /*redact*/) const { return PropertyList(description()); }

std::string RestartStep::description() const {
  if (kind_ == Kind::failed) return "Restart failed. " + reason_;
  return std::string(kRestartDescriptions[static_cast<std::size_t>(kind_)]);
}

PropertyList RestartStep::serializeForLogMetadata(bool /*redact*/) const { return PropertyList(description()); }

std::string ReplaceStep::description() const {
  if (kind_ == Kind::failed) return "Bundle replacement failed. " + reason_;
  return "Bundle replacement finished successfully";
}

PropertyList ReplaceStep::serializeForLogMetadata(bool /*redact*/) const { return PropertyList(description()); }

void encode(Encoder& encoder, const UpdateStep& step) {
  encodeStep(encoder, kUpdateKeys, static_cast<std::size_t>(step.kind()), step.reason());
}
UpdateStep decode(Decoder& decoder, Tag<UpdateStep>) {
  auto step = decodeStep(decoder, kUpdateKeys, typeNameInfo<UpdateStep>());
  auto kind = static_cast<UpdateStep::Kind>(step.index);
  return kind == UpdateStep::Kind::failed ? UpdateStep::failed(std::move(step.reason)) : UpdateStep(kind);
}

void encode(Encoder& encoder, const RestartStep& step) {
  encodeStep(encoder, kRestartKeys, static_cast<std::size_t>(step.kind()), step.reason());
}
RestartStep decode(Decoder& decoder, Tag<RestartStep>) {
  auto step = decodeStep(decoder, kRestartKeys, typeNameInfo<RestartStep>());
  auto kind = static_cast<RestartStep::Kind>(step.index);
  return kind == RestartStep::Kind::failed ? RestartStep::failed(std::move(step.reason)) : RestartStep(kind);
}

void encode(Encoder& encoder, const ReplaceStep& step) {
  encodeStep(encoder, kReplaceKeys, static_cast<std::size_t>(step.kind()), step.reason());
}
ReplaceStep decode(Decoder& decoder, Tag<ReplaceStep>) {
  auto step = decodeStep(decoder, kReplaceKeys, typeNameInfo<ReplaceStep>());
  auto kind = static_cast<ReplaceStep::Kind>(step.index);
  return kind == ReplaceStep::Kind::failed ? ReplaceStep::failed(std::move(step.reason)) : ReplaceStep(kind);
}

}  // namespace tolvane::Updater
