/*
 * Turns events, sessions and finished transactions into JSON envelopes and stores them as files in
 * the outbox folder. The reporter's own lock guards the options, user, breadcrumbs and session.
 * Each operation copies what it needs under that lock, releases it, and then builds and writes the
 * envelope. Writing belongs to the shared `Outbox`, which has a second mutex, so slow disk work
 * does not hold up callers that only touch the state in memory. Every write makes the envelope
 * fit, stores it under a name that sorts by time, and prunes the folder.
 */
#include "Sentry/OutboxCrashReporter.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <utility>
#include <vector>

#include "Foundation/UUID.hpp"

namespace Sentry {

namespace json = boost::json;

namespace {

// Property lists from outside are bounded like every other nested value: a
// value inside 256 arrays or dictionaries is written as "…".
constexpr int kMaxNestingDepth = 256;
constexpr std::string_view kEnvelopeSuffix = ".json";
// An envelope being written: "." + its name + ".tmp".
constexpr std::string_view kTemporarySuffix = ".tmp";
// Must stay the two suffixes above joined together, since `prune` recognizes by it the temporaries
// that `store` names.
constexpr std::string_view kTemporaryEnding = ".json.tmp";
// A temporary older than this was left by a writer that died mid-write.
constexpr auto kTemporaryLifetime = std::chrono::minutes(1);

// Declared ahead because it and `jsonObject` call each other for nested values.
json::value jsonValue(const CoreFoundation::PropertyList& value, int depth);

// `depth` is that of the dictionary itself; its entries are one deeper. The top-level callers pass
// 0, so their entries are converted at depth 1.
json::object jsonObject(const CoreFoundation::PropertyList::Dictionary& dictionary, int depth) {
  json::object object;
  for (const auto& [key, entry] : dictionary) object[key] = jsonValue(entry, depth + 1);
  return object;
}

json::value jsonValue(const CoreFoundation::PropertyList& value, int depth) {
  // Checked before the type, so at depth 256 even a plain number becomes "…". This also bounds the
  // recursion.
  if (depth >= kMaxNestingDepth) return json::string("…");
  using CoreFoundation::PropertyList;
  if (const auto* text = value.get<std::string>()) return json::string(*text);
  if (const auto* flag = value.get<bool>()) return *flag;
  if (const auto* number = value.get<CoreFoundation::Number>()) {
    if (const auto* integer = std::get_if<std::int64_t>(&number->value)) return *integer;
    // Kept unsigned, so values above the signed 64-bit maximum are written exactly.
    if (const auto* unsignedInteger = std::get_if<std::uint64_t>(&number->value)) return *unsignedInteger;
    double real = std::get<double>(number->value);
    // JSON has no infinities or NaN.
    if (!std::isfinite(real)) return nullptr;
    return real;
  }
  // JSON has no type for dates or bytes: a date becomes seconds since 1970, bytes become Base64
  // text.
  if (const auto* date = value.get<Foundation::Date>()) return date->timeIntervalSince1970();
  if (const auto* data = value.get<Foundation::Data>()) return json::string(data->base64EncodedString());
  if (const auto* array = value.get<PropertyList::Array>()) {
    json::array items;
    for (const auto& item : *array) items.push_back(jsonValue(item, depth + 1));
    return items;
  }
  if (const auto* dictionary = value.get<PropertyList::Dictionary>()) return jsonObject(*dictionary, depth);
  return nullptr;
}

json::value breadcrumbJSON(const Breadcrumb& breadcrumb) {
  json::object object{{"level", levelName(breadcrumb.level)},
                      {"category", breadcrumb.category},
                      {"timestamp", breadcrumb.timestamp.timeIntervalSince1970()}};
  // Fields without a value are left out, not written as null.
  if (breadcrumb.message) object["message"] = *breadcrumb.message;
  if (breadcrumb.type) object["type"] = *breadcrumb.type;
  if (breadcrumb.data) object["data"] = jsonObject(*breadcrumb.data, 0);
  return object;
}

void addRelease(json::object& object, const Options& options) {
  object["release"] = options.releaseName;
  object["environment"] = options.environment;
  if (options.dist) object["dist"] = *options.dist;
}

json::object eventJSON(const Event& event, const Options& options) {
  json::object object{{"event_id", event.eventId},
                      {"level", levelName(event.level)},
                      {"timestamp", event.timestamp.timeIntervalSince1970()},
                      {"platform", "native"}};
  addRelease(object, options);
  if (event.message) object["message"] = json::object{{"formatted", event.message->formatted}};
  // Tags that are present but empty still give an empty object, while empty exceptions and
  // breadcrumbs below are left out.
  if (event.tags) {
    json::object tags;
    for (const auto& [key, value] : *event.tags) tags[key] = value;
    object["tags"] = std::move(tags);
  }
  if (event.extra) object["extra"] = jsonObject(*event.extra, 0);
  if (event.fingerprint) {
    json::array fingerprint;
    for (const auto& text : *event.fingerprint) fingerprint.emplace_back(text);
    object["fingerprint"] = std::move(fingerprint);
  }
  if (!event.exceptions.empty()) {
    json::array values;
    for (const auto& exception : event.exceptions) {
      json::object item{{"type", exception.type}};
      if (exception.value) item["value"] = *exception.value;
      values.push_back(std::move(item));
    }
    object["exception"] = json::object{{"values", std::move(values)}};
  }
  if (!event.breadcrumbs.empty()) {
    json::array values;
    for (const auto& breadcrumb : event.breadcrumbs) values.push_back(breadcrumbJSON(breadcrumb));
    object["breadcrumbs"] = json::object{{"values", std::move(values)}};
  }
  if (event.user) object["user"] = json::object{{"id", event.user->userId}};
  return object;
}

// Draws a new event identifier on each call, so converting the same record twice gives two
// different events. A record without a status is written as `undefined`.
json::object transactionJSON(const Transaction::Record& record, const Options& options) {
  json::object trace{{"trace_id", record.traceId.sentryIdString()},
                     {"span_id", record.spanId.sentrySpanIdString()},
                     {"op", record.context.operation},
                     {"status", spanStatusName(record.status.value_or(SpanStatus::undefined))}};
  if (record.context.parentSpanId) trace["parent_span_id"] = record.context.parentSpanId->sentrySpanIdString();
  json::object object{{"type", "transaction"},
                      {"event_id", SentryId::random().sentryIdString()},
                      {"transaction", record.context.name},
                      {"contexts", json::object{{"trace", std::move(trace)}}}};
  addRelease(object, options);
  if (record.startTimestamp) object["start_timestamp"] = record.startTimestamp->timeIntervalSince1970();
  if (record.timestamp) object["timestamp"] = record.timestamp->timeIntervalSince1970();
  json::object measurements;
  for (const auto& measurement : record.measurements) {
    measurements[measurement.name] = json::object{
        {"value", jsonValue(CoreFoundation::PropertyList(measurement.value), 1)}, {"unit", measurement.unit.unit}};
  }
  if (!measurements.empty()) object["measurements"] = std::move(measurements);
  json::object tags;
  for (const auto& [key, value] : record.tags) tags[key] = value;
  if (!tags.empty()) object["tags"] = std::move(tags);
  json::object data;
  // Depth 1 matches what `jsonObject` gives the entries of a top-level dictionary.
  for (const auto& [key, value] : record.data) data[key] = jsonValue(value, 1);
  if (!data.empty()) object["extra"] = std::move(data);
  return object;
}

// Reads an attachment file: no link is followed, only a regular file of at
// most `kMaxAttachmentBytes` is read; otherwise nothing.
std::optional<Foundation::Data> readAttachmentFile(const std::string& path) {
  // `O_NONBLOCK` keeps the open from waiting when the path names a FIFO; the check for a regular
  // file then turns it away.
  int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (descriptor < 0) return std::nullopt;
  std::optional<Foundation::Data> bytes;
  struct stat info {};
  // Asks the open descriptor and not the path, so the file checked is the one read, even if the
  // path is replaced meanwhile.
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode) && info.st_size >= 0 &&
      static_cast<std::uint64_t>(info.st_size) <= OutboxCrashReporter::kMaxAttachmentBytes) {
    Foundation::Data content;
    std::uint8_t buffer[65536];
    bool failed = false;
    for (;;) {
      ssize_t count = ::read(descriptor, buffer, sizeof buffer);
      // A signal interrupted the read before any byte came; nothing is lost by trying again.
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        failed = true;
        break;
      }
      if (count == 0) break;
      content.append(buffer, static_cast<std::size_t>(count));
      // The file grew after the check: refuse rather than read on.
      if (content.size() > OutboxCrashReporter::kMaxAttachmentBytes) {
        failed = true;
        break;
      }
    }
    if (!failed) bytes = std::move(content);
  }
  ::close(descriptor);
  return bytes;
}

// One `write` may take only part of the bytes: if it takes 4 of 10, the next round offers the
// other 6. A count of zero is a failure, since retrying it could loop forever.
bool writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t count = ::write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(count));
  }
  return true;
}

// Writes a baggage value: anything but letters, digits and "-._~" as %XX.
std::string baggageValue(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  // The unsigned type matters: `isalnum` does not accept negative values, and the shift below
  // needs an index from 0 to 15. A "/" is 0x2F, so its halves 2 and 15 give "%2F"; a comma, which
  // separates baggage entries, becomes "%2C".
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      encoded.push_back(static_cast<char>(c));
    } else {
      encoded.push_back('%');
      encoded.push_back(kHex[c >> 4]);
      encoded.push_back(kHex[c & 0xF]);
    }
  }
  return encoded;
}

double defaultDraw() {
  // One generator per thread, so drawing needs no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  return std::uniform_real_distribution<double>(0.0, 1.0)(generator);
}

}  // namespace

// The outbox folder and the writing of envelopes; shared with the
// transactions, which may finish after the reporter is gone.
struct OutboxCrashReporter::Outbox {
  explicit Outbox(int descriptor) : folder(descriptor) {}
  ~Outbox() {
    if (folder >= 0) ::close(folder);
  }
  Outbox(const Outbox&) = delete;
  Outbox& operator=(const Outbox&) = delete;

  // Writes one envelope whole (temporary file, then rename), then prunes.
  // An envelope that alone would exceed the outbox's cap loses its largest
  // attachments first (listed in the header's "omitted_attachments"); one
  // that is still too large is not written, so it never pushes out what
  // waits.
  void write(json::object header, json::array items) {
    if (folder < 0) return;
    // Done before taking the lock, so serializing a large envelope does not hold up other writers.
    // It may remove attachments, which is why both arguments are taken by value.
    std::optional<std::string> text = fittingText(header, items);
    std::lock_guard lock(mutex);
    std::optional<std::string> written;
    if (text) written = store(*text);
    // Runs even when nothing was stored, so old temporaries are cleared after a failed write too.
    prune(written);
  }

  // The envelope's text, at most `kMaxOutboxBytes`, leaving out the largest
  // attachments as needed; nothing when even the bare envelope is too large.
  static std::optional<std::string> fittingText(json::object& header, json::array& items) {
    json::array omitted;
    for (;;) {
      // Serialized anew each round, because both the removed attachment and the growing list of
      // omissions change the size. Four attachments of 4.5 MiB take about 6 MiB each as Base64, 24
      // MiB together; dropping one leaves about 18 MiB, which fits if the rest is small.
      std::string text = json::serialize(json::object{{"header", header}, {"items", items}});
      if (text.size() <= kMaxOutboxBytes) return text;
      auto largest = items.end();
      std::size_t largestSize = 0;
      for (auto it = items.begin(); it != items.end(); ++it) {
        const auto* item = it->if_object();
        // Only attachments can be dropped; the event, session or transaction itself never is.
        if (!item || !item->contains("data") || item->at("type") != "attachment") continue;
        std::size_t size = item->at("data").as_string().size();
        // Compares the encoded sizes; among equals the first one goes.
        if (largest == items.end() || size > largestSize) {
          largest = it;
          largestSize = size;
        }
      }
      // No attachment is left to drop, so the envelope cannot be made to fit.
      if (largest == items.end()) return std::nullopt;
      const auto& item = largest->as_object();
      // Copied out before the erase, which ends the life of the object that `item` refers to.
      omitted.push_back(json::object{{"filename", item.at("filename")},
                                     {"content_type", item.at("content_type")},
                                     {"length", item.at("length")},
                                     {"reason", "too large for the outbox"}});
      items.erase(largest);
      header["omitted_attachments"] = omitted;
    }
  }

  // Writes `text` under a new name; returns the name, or nothing on failure.
  std::optional<std::string> store(const std::string& text) {
    auto now =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // Names sort by time, then by the order of writing within this process.
    char stem[64];
    // The zero padding makes text order match number order: without it "10" would sort before "9".
    // `prune` relies on this to find the oldest. The sequence number separates envelopes made in
    // the same microsecond.
    std::snprintf(stem, sizeof stem, "%020lld-%010llu", static_cast<long long>(now),
                  static_cast<unsigned long long>(++sequence));
    // The UUID keeps apart the names of separate writers that share the folder and happen on the
    // same time and number.
    std::string name = std::string(stem) + "-" + Foundation::UUID().uuidString() + std::string(kEnvelopeSuffix);
    std::string temporary = "." + name + std::string(kTemporarySuffix);
    int file = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) return std::nullopt;
    // The bytes are synced before the rename, so that the final name does not appear ahead of its
    // content after a system crash.
    bool written = writeAll(file, text) && ::fsync(file) == 0;
    ::close(file);
    // The rename stays within one folder and so replaces the name in one step: a reader sees the
    // whole envelope or none.
    if (!written || ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
      ::unlinkat(folder, temporary.c_str(), 0);
      return std::nullopt;
    }
    return name;
  }

  // Removes the oldest envelopes until at most `kMaxEnvelopes` and
  // `kMaxOutboxBytes` remain, never the one just written (`kept`), and the
  // temporaries that writers killed mid-write left more than a minute ago.
  void prune(const std::optional<std::string>& kept) {
    // Opens the folder anew because `fdopendir` takes over its descriptor and `closedir` closes
    // it, while `folder` must stay open for later writes.
    int descriptor = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return;
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
      ::close(descriptor);
      return;
    }
    // Whole seconds: a file time far off (set by anyone) never overflows a
    // finer clock.
    auto staleBefore = std::chrono::duration_cast<std::chrono::seconds>(
                           (std::chrono::system_clock::now() - kTemporaryLifetime).time_since_epoch())
                           .count();
    std::vector<std::pair<std::string, std::uint64_t>> envelopes;
    std::vector<std::string> stale;
    std::uint64_t total = 0;
    while (auto* entry = ::readdir(directory)) {
      std::string_view name = entry->d_name;
      // The leading dot tells the two apart, so an envelope still being written is never counted
      // or removed as a finished one.
      bool temporary = name.starts_with('.') && name.ends_with(kTemporaryEnding);
      bool envelope = !name.starts_with('.') && name.ends_with(kEnvelopeSuffix);
      if (!temporary && !envelope) continue;
      struct stat info {};
      // Links and anything else that is not a regular file are neither counted nor removed.
      if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
      if (temporary) {
        // At 12:05:30 only temporaries last changed before 12:04:30 go, so those of a writer still
        // at work stay.
        if (info.st_mtim.tv_sec < staleBefore) stale.emplace_back(name);
        continue;
      }
      envelopes.emplace_back(std::string(name), static_cast<std::uint64_t>(info.st_size));
      total += static_cast<std::uint64_t>(info.st_size);
    }
    ::closedir(directory);
    for (const auto& name : stale) ::unlinkat(folder, name.c_str(), 0);
    // Pairs compare by name first, and names begin with the time, so the oldest come first.
    std::sort(envelopes.begin(), envelopes.end());
    std::size_t count = envelopes.size();
    for (const auto& [name, size] : envelopes) {
      // Both caps must hold. With 101 small envelopes the first round removes the oldest, the
      // count falls to 100 and the loop ends.
      if (count <= kMaxEnvelopes && total <= kMaxOutboxBytes) break;
      // Needed when the clock was set back: the new envelope may then sort before older ones and
      // would be the first to go.
      if (kept && name == *kept) continue;
      // Another writer may have removed it first: it is gone all the same.
      if (::unlinkat(folder, name.c_str(), 0) == 0 || errno == ENOENT) {
        --count;
        total -= size;
      }
    }
  }

  // Owned and closed on destruction; negative means that nothing is stored.
  int folder;
  // Guards `sequence` and keeps storing and pruning in this process to one writer at a time. It is
  // never taken while the reporter's lock is held.
  std::mutex mutex;
  std::uint64_t sequence = 0;
};

OutboxCrashReporter::OutboxCrashReporter(int outboxFolder, RandomSource random)
    : outbox_(std::make_shared<Outbox>(outboxFolder)), random_(std::move(random)) {}

OutboxCrashReporter::~OutboxCrashReporter() = default;

// `capture` and `startTransaction` call this with `mutex_` held, so a random source must not call
// back into the reporter: the mutex is not recursive.
double OutboxCrashReporter::draw() const { return random_ ? random_() : defaultDraw(); }

void OutboxCrashReporter::start(const std::function<void(Options&)>& configure) {
  Options options;
  // Runs before the lock is taken, so `configure` may use the reporter. It begins from the
  // defaults, not from the options in force.
  if (configure) configure(options);
  // Breadcrumbs survive a restart up to the new limit: going from 100 to 10 drops the oldest 90.
  // The user and an open session stay as they are.
  std::lock_guard lock(mutex_);
  while (breadcrumbs_.size() > options.maxBreadcrumbs) breadcrumbs_.pop_front();
  options_ = std::move(options);
}

void OutboxCrashReporter::setUser(std::optional<User> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

bool OutboxCrashReporter::isEnabled() const {
  std::lock_guard lock(mutex_);
  // Holding options is what running means here; the other operations test the same field.
  return options_.has_value();
}

// Forgets an open session without writing its end, and keeps the user for a later start. Sampled
// transactions already begun have their own copy of the options and can still be stored.
void OutboxCrashReporter::close() {
  std::lock_guard lock(mutex_);
  options_.reset();
  breadcrumbs_.clear();
  session_.reset();
}

namespace {

// The start and the end of a session share `sid` and `started`; `init` marks the first of the two.
// `timestamp` is the moment of the call.
json::object sessionJSON(const std::string& id, Foundation::Date started, bool initial, std::string_view status,
                         const std::optional<User>& user, const Options& options) {
  json::object attributes{{"release", options.releaseName}, {"environment", options.environment}};
  json::object object{{"sid", id},
                      {"init", initial},
                      {"started", started.timeIntervalSince1970()},
                      {"timestamp", Foundation::Date::now().timeIntervalSince1970()},
                      {"status", status},
                      {"attrs", std::move(attributes)}};
  if (user) object["did"] = user->userId;
  return object;
}

}  // namespace

void OutboxCrashReporter::startSession() {
  json::object item;
  {
    std::lock_guard lock(mutex_);
    // A session already open goes on; a second start neither replaces it nor writes an envelope.
    if (!options_ || session_) return;
    session_ = Session{Foundation::UUID().uuidString(), Foundation::Date::now()};
    item = sessionJSON(session_->id, session_->started, true, "ok", user_, *options_);
  }
  outbox_->write(json::object{{"type", "session"}}, json::array{json::object{{"type", "session"}, {"payload", item}}});
}

void OutboxCrashReporter::endSession() {
  json::object item;
  {
    std::lock_guard lock(mutex_);
    if (!options_ || !session_) return;
    item = sessionJSON(session_->id, session_->started, false, "exited", user_, *options_);
    // Cleared under the same lock as the check, so of two threads ending the session only one
    // writes its envelope.
    session_.reset();
  }
  outbox_->write(json::object{{"type", "session"}}, json::array{json::object{{"type", "session"}, {"payload", item}}});
}

void OutboxCrashReporter::flush(double) {}

// Works in a fixed order: sampling, filling in the event, the hook, the scope, then the write. An
// event that sampling or the hook turns away returns the empty identifier before any attachment is
// read.
SentryId OutboxCrashReporter::capture(Event event, const std::function<void(Scope&)>& configureScope) {
  Options options;
  {
    std::lock_guard lock(mutex_);
    if (!options_) return SentryId::empty();
    // The draw is below 1, so a rate of 1 keeps every event and a rate of 0 none; without a rate
    // nothing is drawn.
    if (options_->sampleRate && !(draw() < *options_->sampleRate)) return SentryId::empty();
    // A copy, so the rest runs without the lock and one event sees one set of options even if the
    // reporter restarts meanwhile.
    options = *options_;
    event.breadcrumbs.assign(breadcrumbs_.begin(), breadcrumbs_.end());
    // A user set on the event itself wins over the reporter's.
    if (!event.user) event.user = user_;
  }
  SentryId id = SentryId::random();
  event.eventId = id.sentryIdString();
  // Added before the hook runs, so the hook sees the exception. An error with code 4 gives the
  // domain as type and a value that starts with "Code: 4. ".
  if (event.error) {
    event.exceptions.push_back(SentryException{
        event.error->domain(), "Code: " + std::to_string(event.error->code()) + ". " + event.error->description()});
  }
  if (options.beforeSend) {
    auto kept = options.beforeSend(std::move(event));
    // Returns before the breadcrumbs are cleared, so they stay for the next event.
    if (!kept) return SentryId::empty();
    event = std::move(*kept);
  }
  Scope scope;
  // Runs after the hook, so the hook never sees the attachments.
  if (configureScope) configureScope(scope);

  json::array items{json::object{{"type", "event"}, {"payload", eventJSON(event, options)}}};
  for (const auto& attachment : scope.attachments()) {
    std::optional<Foundation::Data> bytes;
    if (const auto* path = std::get_if<std::string>(&attachment.source)) {
      bytes = readAttachmentFile(*path);
    } else if (const auto& data = std::get<Foundation::Data>(attachment.source); data.size() <= kMaxAttachmentBytes) {
      bytes = data;
    }
    // An unreadable or oversized attachment is left out; the event still goes.
    if (!bytes) continue;
    // `length` counts the raw bytes, not the Base64 text: 3 bytes give a length of 3 and 4
    // characters of data.
    items.push_back(json::object{{"type", "attachment"},
                                 {"filename", attachment.filename},
                                 {"content_type", attachment.contentType},
                                 {"length", bytes->size()},
                                 {"data", bytes->base64EncodedString()}});
  }
  {
    // Breadcrumbs travel with one event only.
    std::lock_guard lock(mutex_);
    breadcrumbs_.clear();
  }
  outbox_->write(json::object{{"event_id", event.eventId}, {"dsn", options.dsn}}, std::move(items));
  return id;
}

void OutboxCrashReporter::addBreadcrumb(Breadcrumb breadcrumb) {
  std::lock_guard lock(mutex_);
  // With a limit of 0 there is nothing to keep, so the breadcrumb is not even added.
  if (!options_ || options_->maxBreadcrumbs == 0) return;
  breadcrumbs_.push_back(std::move(breadcrumb));
  while (breadcrumbs_.size() > options_->maxBreadcrumbs) breadcrumbs_.pop_front();
}

std::deque<Breadcrumb> OutboxCrashReporter::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return breadcrumbs_;
}

// Always returns a usable transaction. When the reporter is not running or the transaction is not
// sampled, it has no finish handler, so finishing it stores nothing.
std::shared_ptr<Transaction> OutboxCrashReporter::startTransaction(TransactionContext context) {
  std::optional<Options> options;
  bool sampled = false;
  {
    std::lock_guard lock(mutex_);
    options = options_;
    // A decision made where the trace began is followed as it stands, so that a trace is not kept
    // in one place and dropped in another. Only an undecided one is drawn: at a rate of 0.25 a
    // draw of 0.1 is kept and one of 0.3 is not. Without a rate it is not sampled.
    if (context.parentSampled != SampleDecision::undecided) {
      sampled = context.parentSampled == SampleDecision::yes;
    } else if (options && options->tracesSampleRate) {
      sampled = draw() < *options->tracesSampleRate;
    }
  }
  SentryId traceId = context.traceId.value_or(SentryId::random());
  std::optional<std::string> baggage;
  // Without options there is no environment or release to name, so there is no baggage.
  if (options) {
    baggage =
        "sentry-trace_id=" + traceId.sentryIdString() + ",sentry-environment=" + baggageValue(options->environment) +
        ",sentry-release=" + baggageValue(options->releaseName) + ",sentry-sampled=" + (sampled ? "true" : "false");
  }
  // Held weakly, so a transaction does not keep the folder open. One that finishes after the
  // reporter is destroyed finds no outbox and writes nothing.
  std::weak_ptr<Outbox> outbox = outbox_;
  Transaction::FinishHandler onFinish;
  if (options && sampled) {
    // Keeps the options from the start of the transaction, so a later restart or close does not
    // change the release and environment it is stored with.
    onFinish = [outbox, options = *options](const Transaction::Record& record) {
      if (auto box = outbox.lock()) {
        box->write(json::object{{"type", "transaction"}},
                   json::array{json::object{{"type", "transaction"}, {"payload", transactionJSON(record, options)}}});
      }
    };
  }
  return std::make_shared<Transaction>(std::move(context), traceId, SpanId::random(), sampled, std::move(baggage),
                                       std::move(onFinish));
}

}  // namespace Sentry
