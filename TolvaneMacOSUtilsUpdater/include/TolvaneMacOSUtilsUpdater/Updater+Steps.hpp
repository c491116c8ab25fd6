#pragma once

// The progress steps that the updater announces, their stage, progress text
// and log-metadata form.

#include <optional>
#include <string>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneLog/MetadataSerializable.hpp"

namespace tolvane::Updater {

// The phase of an update that a step belongs to. Never sent; computed from
// a step. Its raw value is its name, compared exactly.
enum class UpdateStage { preparation, critical, cleanup, finished };

std::string_view rawValue(UpdateStage stage);
std::optional<UpdateStage> updateStage(std::string_view rawValue);
// Log metadata: the stage's text, through the shared redactor when
// `redact` is set.
CoreFoundation::PropertyList serializeForLogMetadata(UpdateStage stage, bool redact);

// A step of an update, in the order the agent goes through them; `failed`
// carries the reason.
class UpdateStep {
 public:
  enum class Kind {
    kickstart,
    verifyingArchive,
    verifyingHostApplication,
    verifyingLoadedDiskImages,
    backingUpBundle,
    mountingDiskImage,
    verifyingDiskImage,
    copyingDiskImageContent,
    unmountingDiskImage,
    removingQuarantine,
    shuttingDownApp,
    replacingApplicationBundle,
    restartingApplication,
    finishedSuccessfully,
    failed,
  };

  UpdateStep() = default;
  // A step without payload; `Kind::failed` takes an empty reason.
  UpdateStep(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor): the cases read as values.
  static UpdateStep failed(std::string reason) { return UpdateStep(Kind::failed, std::move(reason)); }

  Kind kind() const { return kind_; }
  // The reason of `failed`; empty for the other steps.
  const std::string& reason() const { return reason_; }
  // The progress text; for `failed` "Update failed. " followed by the reason.
  std::string description() const;
  UpdateStage stage() const;
  // Log metadata: the description, never redacted.
  CoreFoundation::PropertyList serializeForLogMetadata(bool redact) const;

  bool operator==(const UpdateStep&) const = default;

 private:
  UpdateStep(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_ = Kind::kickstart;
  std::string reason_;
};

// A step of a restart. `succceeded` is spelled with three letters c, in the
// code and on the wire.
class RestartStep {
 public:
  enum class Kind { preparation, awaitingRestart, succceeded, failed };

  RestartStep() = default;
  RestartStep(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor): the cases read as values.
  static RestartStep failed(std::string reason) { return RestartStep(Kind::failed, std::move(reason)); }

  Kind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }
  std::string description() const;
  CoreFoundation::PropertyList serializeForLogMetadata(bool redact) const;

  bool operator==(const RestartStep&) const = default;

 private:
  RestartStep(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_ = Kind::preparation;
  std::string reason_;
};

// The result of a bundle replacement by the privileged daemon.
class ReplaceStep {
 public:
  enum class Kind { finished, failed };

  ReplaceStep() = default;
  ReplaceStep(Kind kind) : kind_(kind) {}  // NOLINT(google-explicit-constructor): the cases read as values.
  static ReplaceStep failed(std::string reason) { return ReplaceStep(Kind::failed, std::move(reason)); }

  Kind kind() const { return kind_; }
  const std::string& reason() const { return reason_; }
  std::string description() const;
  CoreFoundation::PropertyList serializeForLogMetadata(bool redact) const;

  bool operator==(const ReplaceStep&) const = default;

 private:
  ReplaceStep(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_ = Kind::finished;
  std::string reason_;
};

// Steps are coded with exactly one key, the case's name, holding an empty
// record or, for `failed`, {"reason": text}.
void encode(Encoder& encoder, const UpdateStep& step);
UpdateStep decode(Decoder& decoder, Tag<UpdateStep>);
void encode(Encoder& encoder, const RestartStep& step);
RestartStep decode(Decoder& decoder, Tag<RestartStep>);
void encode(Encoder& encoder, const ReplaceStep& step);
ReplaceStep decode(Decoder& decoder, Tag<ReplaceStep>);

constexpr TypeNameDeclaration codingTypeName(Tag<UpdateStep>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.UpdateStep"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<RestartStep>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.RestartStep"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<ReplaceStep>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.ReplaceStep"};
}

}  // namespace tolvane::Updater

// A stage attached to a log record (the steps convert themselves).
template <>
struct tolvane::Log::MetadataSerialization<tolvane::Updater::UpdateStage> {
  static CoreFoundation::PropertyList serialize(tolvane::Updater::UpdateStage stage, bool redact) {
    return tolvane::Updater::serializeForLogMetadata(stage, redact);
  }
};
