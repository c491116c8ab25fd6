/*
 * Finds or creates the database key and hashes it, with the application constant, into the
 * passphrase. `read` goes through the retry loop to `resolveDatabaseKey`, which tries the shared
 * store and then the legacy one; the kind of error that comes back decides between failing the
 * start, signalling key loss and calling `create`. Only an absent key or the tombstone leads to a
 * new key, because a database encrypted under the old one could not be opened with it.
 */
#include "TolvaneDesktopApp/Launch/DatabasePassphrase.hpp"

#include <openssl/crypto.h>

#include <chrono>
#include <utility>
#include <vector>

#include "DatabasePassphrase+ApplicationConstant.hpp"
#include "Foundation/Error.hpp"
#include "Security/SecRandom.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Data+Digest.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {

namespace {

using AppError = CommonError<Log::Domains::App>;

// Three attempts have two pauses between them, so the retries add about one second of waiting at
// most.
constexpr int kMaximumAttempts = 3;
constexpr std::chrono::milliseconds kRetryDelay{500};

// Statuses that another attempt would not change.
bool isNeverRetried(std::int32_t status) {
  return status == Security::errSecItemNotFound || status == Security::errSecUserCanceled ||
         status == Security::errSecAuthFailed;
}

// Random bytes wiped when they go.
class SecretBytes {
 public:
  explicit SecretBytes(std::size_t count) : bytes_(count) {}
  // Runs on exceptions too, so a failed random source leaves no bytes behind. Resizing the vector
  // through `bytes()` could free an old buffer unwiped.
  ~SecretBytes() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace

// Staging and production share one pair of names and therefore one key. These names locate keys
// that already exist: after a change the old item is no longer found, and `read` would create a
// new key.
DatabasePassphrase::Services DatabasePassphrase::services(BuildFlavor flavor) {
  switch (flavor) {
    case BuildFlavor::internal:
      return {"com.tolvane.macos.internal", "Tolvane M Internal"};
    case BuildFlavor::development:
      return {"com.tolvane.macos.development", "Tolvane M Development"};
    case BuildFlavor::staging:
    case BuildFlavor::production:
      break;
  }
  return {"com.tolvane.macos", "Tolvane Beta"};
}

DatabasePassphrase::DatabasePassphrase(Keychain keychain, BuildFlavor flavor,
                                       std::optional<std::string> bundleIdentifier, std::shared_ptr<const Clock> clock,
                                       RandomSource random)
    : keychain_(std::move(keychain)),
      flavor_(flavor),
      bundleIdentifier_(std::move(bundleIdentifier)),
      clock_(std::move(clock)),
      random_(std::move(random)) {}

DatabasePassphrase DatabasePassphrase::current(Keychain keychain) {
  return DatabasePassphrase(std::move(keychain), currentBuildFlavor(), ReverseDNS::current().rawValue(),
                            suspendingClock(), Security::SecRandomCopyBytes);
}

Async<std::string> DatabasePassphrase::read() const { return readWith(*this); }

std::function<Async<std::string>()> DatabasePassphrase::provider() const {
  // Captures a copy, so the provider may outlive this object.
  return [self = *this]() { return self.read(); };
}

Async<std::string> DatabasePassphrase::resolveDatabaseKeyRetryingTransientFailures() const {
  return resolveRetryingWith(*this);
}

// The frame owns its copy, so the caller's object may go while it runs.
Async<std::string> DatabasePassphrase::readWith(DatabasePassphrase self) {
  std::string key;
  bool missing = false;
  bool unusable = false;
  try {
    key = co_await resolveRetryingWith(self);
  } catch (const OSError& error) {
    // Not-found arrives here only after both stores were tried. Any other status ends the start,
    // since the key may still exist and replacing it would lock the user out of the database.
    if (error.status() != Security::errSecItemNotFound) {
      Log::logger::error(Log::Domains::App{}, "Failed to read database key, failing startup to protect the database",
                         Foundation::currentError());
      throw;
    }
    // The handlers only set flags; `create` runs after the try block.
    missing = true;
  } catch (const Foundation::CancellationError&) {
    // Stands before the general handler so that a cancellation is not mistaken for an unusable
    // key.
    throw;
  } catch (const Foundation::Error&) {
    // The item is there but its content is not usable text: the core
    // library learns of the loss from the empty passphrase.
    Log::logger::error(Log::Domains::App{}, "Database key is unusable, signalling key loss",
                       Foundation::currentError());
    unusable = true;
  }
  // Leaves before `create`, so the stored item stays as it is.
  if (unusable) co_return std::string();
  if (missing) {
    Log::logger::info(Log::Domains::App{}, "Creating database key...");
    key = self.create();
  } else if (key == kTombstone) {
    // The new key's save replaces the tombstone in the shared store.
    key = self.create();
  }
  co_return passphrase(key);
}

Async<std::string> DatabasePassphrase::resolveRetryingWith(DatabasePassphrase self) {
  for (int attempt = 1;; ++attempt) {
    Foundation::AnyError failure;
    try {
      co_return self.resolveDatabaseKey();
    } catch (const OSError& error) {
      // Failures 1 and 2 go on to the warning and the pause; failure 3 reaches the caller with its
      // own status, which `readWith` inspects.
      if (attempt >= kMaximumAttempts || isNeverRetried(error.status())) throw;
      failure = Foundation::currentError();
    }
    Log::logger::warning(
        Log::Domains::App{}, "Failed to read database key, retrying...", failure, false,
        [attempt](Log::MessageEvent& event) { event.metadata().set("Attempt", std::int64_t{attempt}); });
    // The pause is outside the handler because C++ forbids `co_await` inside a catch block;
    // `failure` carries the error out for the log.
    co_await self.clock_->sleep(kRetryDelay);
  }
}

std::string DatabasePassphrase::resolveDatabaseKey() const {
  auto names = services(flavor_);
  try {
    return keychain_.readSharedString(kAccount, names.shared);
  } catch (const OSError& error) {
    // Only absence permits the fallback. A shared item that exists but cannot be read must not be
    // replaced by an older legacy key.
    if (error.status() != Security::errSecItemNotFound) throw;
  }
  // When this item is missing too, its not-found error tells `readWith` to create a key.
  std::string legacy = keychain_.readString(kAccount, names.legacy);
  // A tombstone is not copied into the shared store.
  if (legacy == kTombstone) return legacy;
  try {
    keychain_.saveSharedString(legacy, kAccount, names.shared);
    // The legacy item stays in place. If the copy fails, the key is still returned, and the next
    // start tries again while the shared item is missing.
    Log::logger::info(Log::Domains::App{}, "Migrated database key into the shared keychain access group");
  } catch (const Foundation::Error&) {
    Log::logger::error(Log::Domains::App{}, "Failed to migrate database key into the shared keychain access group",
                       Foundation::currentError());
  }
  return legacy;
}

// Returns a key only once at least one store holds it; otherwise the database would be encrypted
// under a key that the next start cannot find.
std::string DatabasePassphrase::create() const {
  std::string key;
  try {
    key = makeSecurePassword(64);
  } catch (const Foundation::Error&) {
    throw AppError(Log::Domains::App{}, "Could not generate database key", std::nullopt, std::nullopt, std::nullopt,
                   Foundation::currentError());
  }
  auto names = services(flavor_);
  bool sharedSaved = true;
  try {
    keychain_.saveSharedString(key, kAccount, names.shared);
  } catch (const Foundation::Error&) {
    sharedSaved = false;
    Log::logger::error(Log::Domains::App{}, "Failed to persist new database key to the shared keychain access group",
                       Foundation::currentError());
  }
  bool legacySaved = false;
  if (bundleIdentifier_ && bundleIdentifier_->find("tolvane-m") != std::string::npos) {
    try {
      keychain_.saveString(key, kAccount, names.legacy);
      // Set only after the save returns, so a throw leaves it false.
      legacySaved = true;
    } catch (const Foundation::Error&) {
      Log::logger::error(Log::Domains::App{}, "Failed to persist new database key to the legacy keychain",
                         Foundation::currentError());
    }
  }
  // A legacy copy alone will do, because `resolveDatabaseKey` falls back to it when the shared
  // item is missing.
  if (!sharedSaved && !legacySaved) {
    throw AppError(Log::Domains::App{}, "Could not persist a new database key to the keychain");
  }
  return key;
}

std::string DatabasePassphrase::makeSecurePassword(std::size_t count) const {
  SecretBytes random(count);
  Security::OSStatus status = random_(count, random.bytes().data());
  if (status != Security::errSecSuccess) throw OSError(status, "Could not generate secure password");
  Foundation::Data data(random.bytes());
  std::string digest = Foundation::sha256(data);
  // `SecretBytes` wipes only its own buffer, so this one is cleared by hand, after the digest has
  // been taken.
  OPENSSL_cleanse(data.bytes().data(), data.size());
  return digest;
}

// Hashes the key's text, not the bytes its digits stand for: a key from `create` gives 64 + 32 =
// 96 bytes of input. Changing the order, the constant or the digest would change the passphrase of
// every existing database.
std::string DatabasePassphrase::passphrase(std::string_view key) {
  // The key is UTF-8 text already (it came through the text reads or was
  // made as hexadecimal digits), so its bytes always form.
  std::string material(key);
  material += detail::databasePassphraseApplicationConstant();
  Foundation::Data data = Foundation::Data::fromString(material);
  std::string digest = Foundation::sha256(data);
  OPENSSL_cleanse(material.data(), material.size());
  OPENSSL_cleanse(data.bytes().data(), data.size());
  return digest;
}

}  // namespace tolvane
