#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>

#include "TolvaneFoundation/Epoch.hpp"
#include "TolvaneFoundation/Snowflake.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::NSApplication {

// The register of activation-policy tokens: while any token is held the
// shared application runs with the regular policy (a Dock icon, a menu bar
// of its own); once the last one is released it goes back to the accessory
// policy. Both switches are debounced: a cycle that starts less than 0.5 s
// after the last decision switches to regular 0.2 s later, and the switch
// to accessory follows the last release by 0.1 s, unless a new token comes
// first (the application then stays regular).
//
// Threading: the register and its delayed switches (main-actor tasks) live
// on the main thread, so its fields need no lock; every entry checks it.
// A token may be released on any thread: the removal reaches the main
// actor (at once on the main thread, else as a main-actor task).
//
// Ownership: the shared register is made on first use and kept for the
// process (`install` replaces it, for tests). Tokens and the delayed switches
// hold it weakly, so a replaced register is never reached.
class Activations : public std::enable_shared_from_this<Activations> {
 public:
  using Id = Snowflake<Epoch::Apple>;
  class Token;

  // Where the register reads the time: `clock` for the delayed switches'
  // sleeps (the continuous clock), `now` for the decision times (seconds
  // since 2001-01-01 00:00 UTC, the current date); and `sequence`, the 16
  // bits of a new token's id (drawn from the system's random source).
  struct Environment {
    std::shared_ptr<const Clock> clock;
    std::function<double()> now;
    std::function<std::uint16_t()> sequence;
  };
  static Environment defaultEnvironment();

  explicit Activations(Environment environment);
  Activations(const Activations&) = delete;
  Activations& operator=(const Activations&) = delete;

  // The shared register, made on first use with the default environment.
  static std::shared_ptr<Activations> shared();
  // Makes a fresh shared register over `environment` (each test gets one).
  static void install(Environment environment);

  // Makes a token of the shared register; the regular policy holds (after
  // the debounce) until the token is released by `cancel()` or by going
  // away.
  static std::shared_ptr<CancellableReference> makeToken();
  // Whether the shared register holds no token: true from the last release
  // on, also while the switch to accessory still waits.
  static bool isEmpty();

  // The same on this register.
  std::shared_ptr<Token> make();
  bool empty() const;
  // Removes a token's id; an id that is not held does nothing. Main actor
  // only (tokens reach it from any thread).
  void removeToken(Id id);

  // Whether a delayed switch waits (to regular, to accessory).
  bool isActivationPending() const;
  bool isDeactivationPending() const;

 private:
  Id makeUniqueId() const;
  void startActivationAfterDelay();
  void startDeactivationAfterDelay();

  Environment environment_;
  // The ids of the tokens held now.
  std::unordered_set<Id> trackedTokenIds_;
  // The delayed switch to regular of this cycle; counts only while pending.
  std::optional<Task<void>> activationTask_;
  // The delayed switch to accessory; counts only while pending.
  std::optional<Task<void>> deactivationTask_;
  // When the policy was last decided, in seconds since the reference date.
  double lastChange_ = 0;
};

// One holder's claim on the regular policy, identified by its id: equal,
// and hashed alike, when the ids are equal. Callers see it as a
// `CancellableReference`. Its release, by `cancel()` or by going away,
// happens once, from any thread.
class Activations::Token final : public CancellableReference {
 public:
  Token(Id id, std::weak_ptr<Activations> owner) : id_(id), owner_(std::move(owner)) {}
  ~Token() override { release(); }

  void cancel() override { release(); }

  const Id& id() const { return id_; }
  bool operator==(const Token& other) const { return id_ == other.id_; }
  std::size_t hashValue() const { return std::hash<Id>{}(id_); }

 private:
  void release();

  Id id_;
  std::weak_ptr<Activations> owner_;
  std::atomic<bool> released_{false};
};

}  // namespace tolvane::NSApplication

template <>
struct std::hash<tolvane::NSApplication::Activations::Token> {
  std::size_t operator()(const tolvane::NSApplication::Activations::Token& token) const noexcept {
    return token.hashValue();
  }
};
