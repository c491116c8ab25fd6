#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSRunningApplication.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The record a lease's holder keeps in the lock file (`SnippetExpansionLease::Holder`).
struct SnippetExpansionLeaseHolder {
  std::int32_t pid = 0;
  std::string bundleId;
  // "Development", "Internal", "Staging" or "Production".
  std::string flavor;
  // Seconds since 1 January 2001 00:00:00 UTC.
  double acquiredAt = 0;
  bool operator==(const SnippetExpansionLeaseHolder&) const = default;
};
BOOST_DESCRIBE_STRUCT(SnippetExpansionLeaseHolder, (), (pid, bundleId, flavor, acquiredAt))

// The right to expand snippets, for at most one running copy of the product
// per release level: an exclusive lock on a file in the support folder every
// edition shares ("com.tolvane.shared" in Application Support), one file per
// level. The holder writes who it is into the file, so that a copy that
// fails to get the lease can say who holds it and watch for it to go.
//
// Owns the lock file's descriptor: the lock lives exactly as long as the
// lease object, and the system ends it when the process exits. Not shared
// between threads; the keystroke monitor's runtime owns it.
class SnippetExpansionLease {
 public:
  enum class Level : std::uint8_t { development, internal, production };

  // The record in the lock file: one compact JSON object of these four keys.
  using Holder = SnippetExpansionLeaseHolder;

  // Thrown when the lease is held elsewhere (or the lock file cannot be
  // opened); carries the holder's record when it could be read.
  class Unavailable final : public Foundation::ErrorBase<Unavailable> {
   public:
    explicit Unavailable(std::optional<Holder> holder) : holder_(std::move(holder)) {}
    const std::optional<Holder>& holder() const { return holder_; }
    std::string typeName() const override { return "TolvaneDesktopApp.SnippetExpansionLease.Unavailable"; }

   private:
    std::optional<Holder> holder_;
  };

  // Who takes a lease: the level's file and the record written into it.
  struct Identity {
    Level level = Level::production;
    std::string bundleId;
    BuildFlavor flavor = BuildFlavor::production;
  };

  ~SnippetExpansionLease();
  SnippetExpansionLease(const SnippetExpansionLease&) = delete;
  SnippetExpansionLease& operator=(const SnippetExpansionLease&) = delete;

  // Takes this process's lease (level from the build flavor, record from the
  // bundle identifier and flavor). Never waits. Throws `Unavailable`, or the
  // file system's error when the shared folder cannot be made.
  static std::unique_ptr<SnippetExpansionLease> acquire();
  // The same for a given identity, in the shared folder `sharedFolder`.
  static std::unique_ptr<SnippetExpansionLease> acquire(const Identity& identity, const std::string& sharedFolder);

  // "<Application Support>/com.tolvane.shared", made (0700) when missing.
  static std::string sharedFolder();
  // The lock file's name for `level`: "SnippetExpansion.<Level>.lock".
  static std::string lockFileName(Level level);
  static std::string_view text(Level level);
  // Staging and production share the production level.
  static Level level(BuildFlavor flavor);
  // The level of another edition by its bundle identifier, from the fixed
  // table; nothing for an identifier outside it.
  static std::optional<Level> level(std::string_view bundleIdentifier);

  // Whether `application` (a workspace notification's application) is the
  // process holding the lease: never this process (`ownProcess`); with a
  // holder record, the one of its pid; without, any edition of `ownLevel`.
  static bool isHolder(const std::optional<AppKit::NSRunningApplication>& application,
                       const std::optional<Holder>& holder, pid_t ownProcess, Level ownLevel);

  // Decodes a holder record: all four keys with their types, in any order,
  // other keys ignored; nothing for anything else.
  static std::optional<Holder> decodeHolder(std::string_view text);

  int descriptor() const { return descriptor_; }

 private:
  explicit SnippetExpansionLease(int descriptor) : descriptor_(descriptor) {}
  static void recordHolder(int descriptor, const Identity& identity);

  int descriptor_;
};

}  // namespace tolvane
