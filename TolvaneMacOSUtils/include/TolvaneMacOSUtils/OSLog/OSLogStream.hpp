#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "CoreServices/OSLog.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane {

// The system log, live: an asynchronous sequence of the records that match
// a predicate and the kinds of record chosen. Made over a log-support
// source (the journal by default); its live stream is invalidated once,
// when the consumer stops. A value: copies share the one stream.
class OSLogStream {
 public:
  // The kinds of record delivered; the raw value is the live stream's
  // "flags". Bits 0x4 and 0x8 have no member.
  struct Level {
    std::uint64_t rawValue = 0;
    // Option-set members keep the platform's names.
    // NOLINTBEGIN(readability-identifier-naming)
    static constexpr std::uint64_t info = 0x1;
    static constexpr std::uint64_t debug = 0x2;
    static constexpr std::uint64_t loss = 0x10;
    static constexpr std::uint64_t signpost = 0x20;
    static constexpr std::uint64_t activity = 0x40;
    static constexpr std::uint64_t trace = 0x80;
    static constexpr std::uint64_t fault = 0x100;
    static constexpr std::uint64_t all = 0x1F3;
    // NOLINTEND(readability-identifier-naming)
    bool operator==(const Level&) const = default;
  };

  struct Event {
    std::optional<std::string> message;
    bool operator==(const Event&) const = default;
  };

  // Why a stream could not be made.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t {
      frameworkNotFound,
      classNotFound,
      selectorNotSupported,
      allocationFailed,
      initializationFailed,
      castFailed,
      frameworkLoadFailed,
    };
    Error(Case value, std::string first = {}, std::string second = {})
        : value(value), first(std::move(first)), second(std::move(second)) {}

    Case value;
    // The path or class name; the selector for `selectorNotSupported`.
    std::string first;
    std::string second;

    std::string typeName() const override { return "TolvaneMacOSUtils.OSLogStream.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value); }
    std::optional<std::string> errorDescription() const override;
  };

  // Makes the stream and starts it, or throws `Error`. Without a predicate
  // no filter is set.
  OSLogStream(std::optional<CoreServices::OSLogPredicate> predicate, Level level,
              AsyncStreamBufferingPolicy bufferingPolicy = AsyncStreamBufferingPolicy::unbounded(),
              std::shared_ptr<CoreServices::LoggingSupport> support = nullptr);

  Level level() const { return level_; }
  AsyncStream<Event> makeAsyncIterator() const { return underlyingStream_; }

 private:
  static AsyncStream<Event> start(std::optional<CoreServices::OSLogPredicate> predicate, Level level,
                                  AsyncStreamBufferingPolicy bufferingPolicy,
                                  std::shared_ptr<CoreServices::LoggingSupport> support);

  Level level_;
  AsyncStream<Event> underlyingStream_;
};

}  // namespace tolvane
