/*
 * Wraps a user defaults store with the encoder and decoder for its values, and logs what goes
 * wrong in it. The store collects reports of file trouble, so each operation here calls it first
 * and then passes its reports to the log through logReports. Copies of the shared storage pointer
 * refer to the same store, which is why writing methods can be const.
 */
#include "TolvaneFoundation/Defaults.hpp"

#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

std::shared_ptr<CFEncoder> plainEncoder() {
  auto encoder = std::make_shared<CFEncoder>();
  encoder->setAllowExtendedTypes(false);
  return encoder;
}

// Keep this setting equal to plainEncoder's, so that reading and writing agree on the allowed
// types.
std::shared_ptr<CFDecoder> plainDecoder() {
  auto decoder = std::make_shared<CFDecoder>();
  decoder->setAllowExtendedTypes(false);
  return decoder;
}

// Where the store's records say they come from.
Log::SourceCodeLocation storeLocation(Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = "subscript(_:type:file:)";
  return location;
}

}  // namespace

Defaults::Defaults() : Defaults(Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue())) {}

Defaults::Defaults(std::shared_ptr<Foundation::NSUserDefaults> storage)
    : storage_(std::move(storage)), encoder_(plainEncoder()), decoder_(plainDecoder()) {
  // Opening the store may already have produced reports, which are logged before first use.
  logReports();
}

// Gives nothing when the store for that name can't be had.
std::optional<Defaults> Defaults::suite(std::string_view name) {
  auto storage = Foundation::NSUserDefaults::suite(ReverseDNS::current().rawValue(), name);
  if (!storage) return std::nullopt;
  return Defaults(std::move(storage));
}

std::optional<CoreFoundation::PropertyList> Defaults::storedObject(const std::string& key) const {
  auto object = storage_->objectForKey(key);
  logReports();
  return object;
}

void Defaults::storeObject(const std::string& key, CoreFoundation::PropertyList object) const {
  storage_->setObject(std::move(object), key);
  logReports();
}

void Defaults::removeObject(const std::string& key) const {
  storage_->removeObjectForKey(key);
  logReports();
}

void Defaults::reset() const {
  // Keys are removed during the walk, so it relies on dictionaryRepresentation() returning a
  // snapshot rather than the live contents.
  for (const auto& entry : storage_->dictionaryRepresentation()) storage_->removeObjectForKey(entry.first);
  synchronize();
}

bool Defaults::synchronize() const {
  // The result is kept aside so that reports from this very write are logged before returning.
  bool clean = storage_->synchronize();
  logReports();
  return clean;
}

void Defaults::logFailure(std::string_view prefix, const std::string& key, const Foundation::Error& error) const {
  std::string text(prefix);
  // No space is put between prefix and key, so the prefix must end with its own.
  text.append(key).append(" with error ").append(error.localizedDescription());
  Log::logger::error(Log::Domains::Foundation{}, Log::Message(text), nullptr, std::nullopt, storeLocation());
}

void Defaults::logReports() const {
  for (const auto& report : storage_->takeReports()) {
    const char* message = report.kind == Foundation::NSUserDefaults::Report::Kind::setAside
                              ? "Unreadable defaults file was set aside"
                              : "Failed to write defaults file";
    Log::logger::error(
        Log::Domains::Foundation{}, Log::Message(message), nullptr, std::nullopt,
        [&](Log::MessageEvent& event) {
          event.metadata().set("Path", report.path);
          // The reason is attached only when the report has one; the path is attached regardless.
          if (!report.detail.empty()) event.metadata().set("Reason", report.detail);
        },
        storeLocation());
  }
}

}  // namespace tolvane
