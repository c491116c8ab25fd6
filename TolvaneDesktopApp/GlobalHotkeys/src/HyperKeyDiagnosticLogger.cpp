#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"

#include <utility>

#include <boost/asio/post.hpp>

#include "Foundation/Calendar.hpp"
#include "Foundation/DateFormatStyle.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/TimeZone.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

using Domain = Log::Domains::App;

// The two formats, each made once per process; they read the current time
// zone at each use, so a change of zone shows in the next line.
const Foundation::DateVerbatimFormatStyle& fileNameFormat() {
  static const Foundation::NoDestructor<Foundation::DateVerbatimFormatStyle> format(
      "{yyyy}{MM}{dd}-{HH}{mm}{ss}", Foundation::Locale("en_US_POSIX"), Foundation::TimeZone::autoupdatingCurrent(),
      Foundation::Calendar::current());
  return *format;
}

const Foundation::DateVerbatimFormatStyle& lineFormat() {
  static const Foundation::NoDestructor<Foundation::DateVerbatimFormatStyle> format(
      "{yyyy}-{MM}-{dd} {HH}:{mm}:{ss}.{SSS}", Foundation::Locale("en_US_POSIX"),
      Foundation::TimeZone::autoupdatingCurrent(), Foundation::Calendar::current());
  return *format;
}

}  // namespace

std::shared_ptr<HyperKeyDiagnosticLogger> HyperKeyDiagnosticLogger::shared() {
  // Never destroyed: its events task may run while the process exits.
  static const Foundation::NoDestructor<std::shared_ptr<HyperKeyDiagnosticLogger>> logger(
      make(tolvaneLogsDirectory(ReverseDNS::current()), 2));
  return *logger;
}

std::shared_ptr<HyperKeyDiagnosticLogger> HyperKeyDiagnosticLogger::make(Foundation::URL folder,
                                                                         int ownedFolderLevels) {
  return std::shared_ptr<HyperKeyDiagnosticLogger>(new HyperKeyDiagnosticLogger(std::move(folder), ownedFolderLevels));
}

HyperKeyDiagnosticLogger::HyperKeyDiagnosticLogger(Foundation::URL folder, int ownedFolderLevels)
    : folder_(std::move(folder)), ownedFolderLevels_(ownedFolderLevels) {}

HyperKeyDiagnosticLogger::~HyperKeyDiagnosticLogger() {
  // The events task holds the logger, so it has ended by now.
  if (eventsTask_) eventsTask_->cancel();
}

std::string HyperKeyDiagnosticLogger::line(Foundation::Date timestamp, const std::string& text) {
  return "[" + lineFormat().format(timestamp) + "] " + text;
}

std::string HyperKeyDiagnosticLogger::fileName(Foundation::Date startedAt) {
  return "tolvane-m-hyperkey-" + fileNameFormat().format(startedAt) + ".log";
}

Async<void> HyperKeyDiagnosticLogger::enableLogging(Foundation::Date startedAt) {
  auto self = shared_from_this();
  return actor_.isolated([self, startedAt]() -> Async<void> {
    self->enableOnActor(startedAt);
    co_return;
  });
}

Async<void> HyperKeyDiagnosticLogger::disableLogging(std::string reason) {
  auto self = shared_from_this();
  return actor_.isolated([self, reason = std::move(reason)]() -> Async<void> {
    self->disableOnActor(reason);
    co_return;
  });
}

Async<HyperKeyDiagnosticLogger::Status> HyperKeyDiagnosticLogger::status() {
  auto self = shared_from_this();
  return actor_.isolated([self]() -> Async<Status> { co_return self->statusOnActor(); });
}

Async<HyperKeyDiagnosticLogger::Status> HyperKeyDiagnosticLogger::setEnabled(bool enabled) {
  auto self = shared_from_this();
  return actor_.isolated([self, enabled]() -> Async<Status> {
    if (enabled && !self->file_) {
      self->enableOnActor(Foundation::Date::now());
    } else if (!enabled && self->file_) {
      self->disableOnActor("disabled by user");
    }
    co_return self->statusOnActor();
  });
}

void HyperKeyDiagnosticLogger::log(std::string text) {
  auto timestamp = Foundation::Date::now();
  // The job holds the logger; nobody waits for it.
  boost::asio::post(actor_.executor(),
                    [self = shared_from_this(), timestamp, text = std::move(text)] { self->write(timestamp, text); });
}

void HyperKeyDiagnosticLogger::enableOnActor(Foundation::Date startedAt) {
  actor_.preconditionIsolated();
  auto url = folder_.appendingPathComponent(fileName(startedAt), false);
  try {
    // The folder and file are the logger's own: private, and never reached
    // through a link. The file is created when missing and appended to, so
    // two enablings in one second share it.
    file_ = Log::File::openPrivate(url, ownedFolderLevels_);
  } catch (const Foundation::Error& error) {
    Log::logger::error(Domain{}, Log::Message("Failed to enable Hyper Key diagnostic logging"), error.clone());
    if (eventsTask_) eventsTask_->cancel();
    eventsTask_.reset();
    file_.reset();
    startedAt_.reset();
    return;
  }
  startedAt_ = startedAt;
  write(Foundation::Date::now(), "Hyper Key diagnostic logging enabled");
  if (!eventsTask_) startEventsTask();
  auto path = file_->url().path();
  Log::logger::info(Domain{}, Log::Message("Enabled Hyper Key diagnostic logging"), nullptr, false,
                    [&path](Log::MessageEvent& event) { event.metadata().set("Path", path); });
}

void HyperKeyDiagnosticLogger::disableOnActor(const std::string& reason) {
  actor_.preconditionIsolated();
  if (file_) {
    write(Foundation::Date::now(), "Hyper Key diagnostic logging " + reason);
    // A second enabling in the same second opens the same file with a queue
    // of its own: the lines of this one are written first, so the file reads
    // in order. The wait is for our own file's queue, which only writes.
    file_->flush();
  }
  Log::logger::info(Domain{}, Log::Message("Disabled Hyper Key diagnostic logging"), nullptr, false,
                    [&reason](Log::MessageEvent& event) { event.metadata().set("Reason", reason); });
  if (eventsTask_) eventsTask_->cancel();
  eventsTask_.reset();
  file_.reset();
  startedAt_.reset();
}

HyperKeyDiagnosticLogger::Status HyperKeyDiagnosticLogger::statusOnActor() const {
  actor_.preconditionIsolated();
  Status status;
  status.enabled = file_ != nullptr;
  if (file_) status.logFilePath = file_->url().path();
  if (startedAt_) status.startedAtUnixMs = unixMilliseconds(*startedAt_);
  return status;
}

void HyperKeyDiagnosticLogger::write(Foundation::Date timestamp, const std::string& text) const {
  if (file_) file_->append(line(timestamp, text));
}

void HyperKeyDiagnosticLogger::startEventsTask() {
  // Holds the logger and runs on its strand, so each event's look at the
  // file is ordered with enabling and disabling. Disabling cancels it,
  // which ends the iteration and with it the subscription.
  auto self = shared_from_this();
  eventsTask_ = startTask(
      [self]() -> Async<void> {
        auto events = HyperKey::Diagnostics::events();
        while (auto event = co_await events.next()) {
          self->actor_.preconditionIsolated();
          if (!self->file_) continue;
          self->write(event->timestamp, eventText(event->eventType));
        }
      },
      TaskOptions{"Hyper Key diagnostic events", TaskPriority::utility, actor_.executor()});
}

}  // namespace tolvane
