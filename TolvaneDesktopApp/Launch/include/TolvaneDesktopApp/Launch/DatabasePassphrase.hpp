#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Security/SecItem.hpp"
#include "TolvaneDesktopApp/Launch/Keychain.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The local database's passphrase: a random key kept in the keychain
// (created at the first start, copied from the legacy store of earlier
// builds into the shared store), from which the passphrase is derived. It
// never deletes a key and never writes over a usable one: a key that cannot
// be read for a reason other than its absence fails the start, and a stored
// key that cannot be used gives the empty passphrase (key loss). Keys and
// passphrases never reach a log line.
//
// A value type: copies share the keychain and the clock. `read` runs once
// per start inside the backend host's start task; the object keeps no state
// of its own (the keychain items are its state).
class DatabasePassphrase {
 public:
  // Fills `count` bytes with secure random bytes; a non-zero status on
  // failure (`Security::SecRandomCopyBytes`).
  using RandomSource = std::function<Security::OSStatus(std::size_t count, std::uint8_t* bytes)>;

  // The item account of the key.
  static constexpr std::string_view kAccount = "database_key";
  // An item that holds this text counts as a deleted key.
  static constexpr std::string_view kTombstone = "com.tolvane-m.deleted";

  // The services of the key's two items for a build flavor.
  struct Services {
    std::string_view shared;
    std::string_view legacy;
  };
  static Services services(BuildFlavor flavor);

  // `bundleIdentifier` decides whether a new key also goes to the legacy
  // store (identifiers containing "tolvane-m"); `clock` times the retries.
  DatabasePassphrase(Keychain keychain, BuildFlavor flavor, std::optional<std::string> bundleIdentifier,
                     std::shared_ptr<const Clock> clock, RandomSource random);

  // The running program's: its flavor and bundle identifier, the suspending
  // clock and the kernel's random source.
  static DatabasePassphrase current(Keychain keychain);

  // Returns the passphrase: 64 lowercase hexadecimal digits, or "" on key
  // loss. Throws the keychain's error when the key cannot be read (the start
  // must fail), a cancellation error when cancelled, and the errors of
  // `create`.
  Async<std::string> read() const;

  // The passphrase provider the backend host takes: each call reads once.
  std::function<Async<std::string>()> provider() const;

  // Returns the stored key, calling `resolveDatabaseKey` at most three
  // times: an `OSError` other than not-found, user-cancelled and
  // authentication-failed is retried after 0.5 seconds on the clock, with a
  // warning "Failed to read database key, retrying..." ("Attempt" 1, 2).
  Async<std::string> resolveDatabaseKeyRetryingTransientFailures() const;
  // Returns the stored key (possibly the tombstone): the shared item, else
  // the legacy item, which is then copied into the shared store.
  std::string resolveDatabaseKey() const;
  // Makes a new key, stores it and returns it.
  std::string create() const;
  // Returns the lowercase hexadecimal SHA-256 digest of `count` random
  // bytes (64 digits whatever the count).
  std::string makeSecurePassword(std::size_t count) const;

  // The passphrase of a key: the lowercase hexadecimal SHA-256 digest of the
  // key's UTF-8 bytes followed by the application constant.
  static std::string passphrase(std::string_view key);

 private:
  static Async<std::string> readWith(DatabasePassphrase self);
  static Async<std::string> resolveRetryingWith(DatabasePassphrase self);

  Keychain keychain_;
  BuildFlavor flavor_;
  std::optional<std::string> bundleIdentifier_;
  std::shared_ptr<const Clock> clock_;
  RandomSource random_;
};

}  // namespace tolvane
