#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

namespace tolvane::Updater {

// What "hdiutil info -plist" prints, as far as the agent reads it: every
// field optional; a key present with a value of another type fails the
// whole decoding; other keys are ignored.
struct HDIUtil {
  struct Entity {
    std::optional<std::string> hint;        // "content-hint"
    std::optional<std::string> entry;       // "dev-entry"
    std::optional<std::string> mountPoint;  // "mount-point"
    bool operator==(const Entity&) const = default;
  };
  struct Image {
    std::optional<std::int64_t> processID;        // "hdid-pid"
    std::optional<std::int64_t> ownerID;          // "owner-uid"
    std::optional<std::string> path;              // "image-path"
    std::optional<std::string> type;              // "image-type"
    std::optional<bool> isAutodisk;               // "autodiskmount"
    std::optional<bool> isEncrypted;              // "image-encrypted"
    std::optional<bool> isRemovable;              // "removable"
    std::optional<bool> isWritable;               // "writeable", as the tool spells it
    std::optional<std::vector<Entity>> entities;  // "system-entities"
    bool operator==(const Image&) const = default;
  };
  // What is detached: a mount point (its decoded path) or a device entry
  // (the text itself).
  struct Target {
    enum class Kind { mountPoint, disk };
    Kind kind = Kind::disk;
    std::string value;
    static Target mountPoint(const Foundation::URL& url) { return Target{Kind::mountPoint, url.path()}; }
    static Target disk(std::string entry) { return Target{Kind::disk, std::move(entry)}; }
    const std::string& description() const { return value; }
  };

  std::optional<std::vector<Image>> images;  // "images"

  // Decodes the tool's listing; throws `DecodingError` for bytes that are
  // no property list or values of the wrong type.
  static HDIUtil decode(const Foundation::Data& data);
};

// The text form of a child's end for help messages: "exited(1)",
// "signaled(9)".
std::string terminationStatusText(std::int32_t status, std::int64_t reason);

}  // namespace tolvane::Updater
