#include "TolvaneMacOSUtils/OSLog/OSLogStream.hpp"

#include <atomic>
#include <utility>

namespace tolvane {

namespace {

constexpr const char* kLiveSource = "OSLogEventLiveSource";
constexpr const char* kLiveStream = "OSLogEventLiveStream";
constexpr const char* kProxy = "OSLogEventProxy";

}  // namespace

std::optional<std::string> OSLogStream::Error::errorDescription() const {
  switch (value) {
    case Case::frameworkNotFound:
      return "Failed to find LoggingSupport framework at path: " + first;
    case Case::classNotFound:
      return "Failed to load " + first + " class";
    case Case::selectorNotSupported:
      return first + " does not respond to '" + second + "'";
    case Case::allocationFailed:
      return "Failed to allocate " + first;
    case Case::initializationFailed:
      return "Failed to initialize " + first;
    case Case::castFailed:
      return "Failed to cast to " + first;
    case Case::frameworkLoadFailed:
      return "Failed to load LoggingSupport framework";
  }
  return std::nullopt;
}

OSLogStream::OSLogStream(std::optional<CoreServices::OSLogPredicate> predicate, Level level,
                         AsyncStreamBufferingPolicy bufferingPolicy,
                         std::shared_ptr<CoreServices::LoggingSupport> support)
    : level_(level), underlyingStream_(start(std::move(predicate), level, bufferingPolicy, std::move(support))) {}

AsyncStream<OSLogStream::Event> OSLogStream::start(std::optional<CoreServices::OSLogPredicate> predicate, Level level,
                                                   AsyncStreamBufferingPolicy bufferingPolicy,
                                                   std::shared_ptr<CoreServices::LoggingSupport> support) {
  if (!support) support = CoreServices::LoggingSupport::journal();
  if (!support->exists()) throw Error(Error::Case::frameworkNotFound, support->path());
  if (!support->load()) throw Error(Error::Case::frameworkLoadFailed);
  for (const char* name : {kLiveSource, kLiveStream, kProxy}) {
    if (!support->hasClass(name)) throw Error(Error::Case::classNotFound, name);
  }
  if (!support->respondsTo(kLiveStream, "alloc")) {
    throw Error(Error::Case::selectorNotSupported, kLiveStream, "alloc");
  }
  auto stream = support->allocateLiveStream();
  if (!stream) throw Error(Error::Case::allocationFailed, kLiveStream);
  if (!support->respondsTo(kLiveStream, "initWithLiveSource:")) {
    throw Error(Error::Case::selectorNotSupported, kLiveStream, "initWithLiveSource:");
  }
  if (!support->initWithLiveSource(stream)) throw Error(Error::Case::castFailed, kLiveStream);
  if (predicate) stream->setFilterPredicate(std::move(*predicate));
  stream->setValue(CoreFoundation::PropertyList(CoreFoundation::Number::uint64(level.rawValue)), "flags");

  auto [events, continuation] = AsyncStream<Event>::makeStream(bufferingPolicy);
  // Invalidated once, when the consumer side ends.
  continuation.setOnTermination([stream](AsyncStreamTermination) { stream->invalidate(); });
  stream->setEventHandler([continuation = continuation](const CoreServices::OSLogEventObject& object) {
    const auto* proxy = std::get_if<CoreServices::OSLogEventProxy>(&object);
    if (!proxy) return;
    auto message = proxy->composedMessage;
    if (message && message->empty()) message.reset();
    continuation.yield(Event{std::move(message)});
  });
  stream->activate();
  return events;
}

}  // namespace tolvane
