#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"

namespace tolvane::Log {

// What a domain's records need of the system log: the subsystem (the
// program's reverse-DNS name) and the category (the domain's id). The system-
// log sink writes through it.
struct SystemLogger {
  std::string subsystem;
  std::string category;
  bool operator==(const SystemLogger&) const = default;
};

// The log domain of a module: a short id, the code of its errors, an emoji
// that marks its lines, and its system logger. Domains are immutable values,
// usable from any thread; the identity of a domain is its id.
//
// A module declares its domain in `Log::Domains` as an empty record deriving
// from `NormalDomain`:
//
//   struct Foundation final : NormalDomain<Foundation> {
//     static constexpr std::string_view kId = "kit-foundation";
//     static constexpr std::int64_t kBaseCode = 30000;
//     static constexpr std::string_view kEmoji = "\U0001F9F1";
//   };
class Domain {
 public:
  virtual ~Domain() = default;
  virtual std::string_view id() const = 0;
  virtual std::int64_t baseCode() const = 0;
  virtual std::string_view emoji() const = 0;
  virtual const SystemLogger& logger() const = 0;

 protected:
  Domain() = default;
  Domain(const Domain&) = default;
  Domain& operator=(const Domain&) = default;
};

// A normal domain: its id is the same on an instance and on the type, and its
// system logger is made once per domain type, on first use.
template <class Derived>
class NormalDomain : public Domain {
 public:
  static std::string_view staticId() { return Derived::kId; }
  std::string_view id() const override { return Derived::kId; }
  std::int64_t baseCode() const override { return Derived::kBaseCode; }
  std::string_view emoji() const override { return Derived::kEmoji; }
  const SystemLogger& logger() const override {
    // Never destroyed: pool threads may still log while statics are torn
    // down at exit.
    static const Foundation::NoDestructor<SystemLogger> logger(
        SystemLogger{currentBundleIdentifier(), std::string(Derived::kId)});
    return *logger;
  }
};

// A domain type: a `Domain` whose id can be read on the type.
template <class T>
concept DomainType = std::derived_from<T, Domain> && requires {
  { T::staticId() } -> std::convertible_to<std::string_view>;
};

namespace Domains {

// The domain of the utilities module TolvaneKit.
struct Kit final : NormalDomain<Kit> {
  static constexpr std::string_view kId = "kit-utils";
  static constexpr std::int64_t kBaseCode = 10000;
  static constexpr std::string_view kEmoji = "\U0001F680";
};

// The domain of the logging module itself.
struct Logger final : NormalDomain<Logger> {
  static constexpr std::string_view kId = "kit-log";
  static constexpr std::int64_t kBaseCode = 20000;
  static constexpr std::string_view kEmoji = "\U0001F58B\uFE0F";
};

// The runtime-issue domain of the module named in a file id. Nothing logs
// through it; it must not be used where a normal domain is expected: reading
// its static id or its base code stops the program.
class KitUI final : public Domain {
 public:
  explicit KitUI(FileID file);

  static std::string_view staticId();
  std::string_view id() const override { return id_; }
  std::int64_t baseCode() const override;
  std::string_view emoji() const override { return "\uF8FF"; }
  // A logger with the subsystem "com.apple.runtime-issues" and the category `id`.
  const SystemLogger& logger() const override { return logger_; }

 private:
  std::string id_;
  SystemLogger logger_;
};

}  // namespace Domains

}  // namespace tolvane::Log
