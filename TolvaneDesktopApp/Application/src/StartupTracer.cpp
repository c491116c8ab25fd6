#include "TolvaneDesktopApp/Application/StartupTracer.hpp"

#include <cstring>
#include <utility>

#include "Foundation/Date.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Measurements.hpp"

namespace tolvane {

namespace {

// glibc's accounting database. Its reading functions share one static
// record per process, so a walk copies each entry out before the next read.
class SystemUserAccountingDatabase final : public UserAccountingDatabase {
 public:
  void open() override { setutxent(); }
  std::optional<UserAccountingEntry> next() override {
    const utmpx* record = getutxent();
    if (record == nullptr) return std::nullopt;
    UserAccountingEntry entry;
    entry.type = record->ut_type;
    entry.line.assign(record->ut_line, strnlen(record->ut_line, sizeof record->ut_line));
    entry.seconds = record->ut_tv.tv_sec;
    entry.microseconds = record->ut_tv.tv_usec;
    return entry;
  }
  void close() override { endutxent(); }
};

// Closes the walk on every way out.
class OpenWalk {
 public:
  explicit OpenWalk(UserAccountingDatabase& database) : database_(database) { database_.open(); }
  ~OpenWalk() { database_.close(); }
  OpenWalk(const OpenWalk&) = delete;
  OpenWalk& operator=(const OpenWalk&) = delete;

 private:
  UserAccountingDatabase& database_;
};

}  // namespace

std::shared_ptr<UserAccountingDatabase> UserAccountingDatabase::system() {
  return std::make_shared<SystemUserAccountingDatabase>();
}

std::optional<double> consoleLoginTime(UserAccountingDatabase& database) {
  OpenWalk walk(database);
  while (auto entry = database.next()) {
    if (entry->type != kUserProcessEntryType || entry->line != "console") continue;
    // Whole seconds; the microseconds are ignored.
    return static_cast<double>(entry->seconds) - Foundation::kTimeIntervalBetween1970AndReferenceDate;
  }
  return std::nullopt;
}

StartupTracer::StartupTracer(double startTime, bool wasLaunchedAtLogin,
                             std::shared_ptr<UserAccountingDatabase> database) {
  std::optional<double> loginTime;
  if (wasLaunchedAtLogin && database) loginTime = consoleLoginTime(*database);
  auto location = Log::SourceCodeLocation::current();
  location.function = "init(startTime:wasLaunchedAtLogin:)";
  // The signpost interval has no exclusivity: it gets an identifier of its
  // own, which its end closes.
  auto state = Log::logger::beginTrace(
      Log::Domains::App{}, "Startup", startTime, "startup", Trace::Exclusivity::unique(), Log::Submission{"app"},
      [&](Trace::Event& event) {
        event.tags().set("launched_at_login", wasLaunchedAtLogin ? "true" : "false");
        if (loginTime) {
          event.measurements().set("login_to_startup_duration", Log::Measurement::seconds(startTime - *loginTime));
        }
      },
      location);
  {
    std::lock_guard lock(distributedMetadataMutex_);
    distributedMetadata_ = state.distributedMetadata();
  }
  startupTrace_.emplace(std::move(state));
}

std::optional<Trace::DistributedMetadata> StartupTracer::distributedMetadata() const {
  std::lock_guard lock(distributedMetadataMutex_);
  return distributedMetadata_;
}

void StartupTracer::end() {
  MainActor::preconditionIsolated();
  {
    std::lock_guard lock(distributedMetadataMutex_);
    distributedMetadata_.reset();
  }
  if (!startupTrace_) return;
  Trace::State trace = std::move(*startupTrace_);
  startupTrace_.reset();
  // Both parts end with the same now: the signpost interval with its
  // duration from the start, the transaction with the start and that now.
  std::move(trace).end(Trace::Status::ok);
}

}  // namespace tolvane
