#include "AppKit/NSPasteboard.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/UTF8.hpp"

namespace AppKit {

namespace {

// Every pasteboard empty, every write refused.
struct NoPasteboards final : PasteboardService {
  std::int64_t changeCount(const std::string&) override { return 0; }
  std::int64_t clearContents(const std::string&) override { return 0; }
  std::int64_t declareTypes(const std::string&, const std::vector<NSPasteboardType>&) override { return 0; }
  bool writeItems(const std::string&, const std::vector<PasteboardItemContent>&) override { return false; }
  bool setData(const std::string&, std::int64_t, std::size_t, const NSPasteboardType&,
               const Foundation::Data&) override {
    return false;
  }
  Listing items(const std::string&) override { return {}; }
  std::optional<Foundation::Data> data(const std::string&, std::int64_t, std::size_t,
                                       const NSPasteboardType&) override {
    return std::nullopt;
  }
  void setDataProviderHost(std::shared_ptr<PasteboardDataProviderHost>) override {}
};

// The items this process wrote with providers, by token, while the
// pasteboard holds them: the items keep their providers alive.
class ProviderRegistry final : public PasteboardDataProviderHost {
 public:
  std::uint64_t add(std::shared_ptr<NSPasteboardItem> item) {
    std::lock_guard lock(mutex_);
    auto token = ++lastToken_;
    items_.emplace(token, std::move(item));
    return token;
  }
  void remove(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    items_.erase(token);
  }

  std::optional<Foundation::Data> provideData(const std::string& pasteboard, std::uint64_t token,
                                              const NSPasteboardType& type) override {
    auto item = find(token);
    if (!item) return std::nullopt;
    std::shared_ptr<NSPasteboardItemDataProvider> provider;
    for (const auto& entry : item->entries()) {
      if (entry.type == type) provider = entry.provider;
    }
    if (provider) {
      auto board = NSPasteboard::withName(pasteboard);
      provider->pasteboard(*board, *item, type);
    }
    return item->dataForType(type);
  }

  void finished(const std::string& pasteboard, std::uint64_t token) override {
    std::shared_ptr<NSPasteboardItem> item;
    {
      std::lock_guard lock(mutex_);
      auto found = items_.find(token);
      if (found == items_.end()) return;
      item = std::move(found->second);
      items_.erase(found);
    }
    std::vector<std::shared_ptr<NSPasteboardItemDataProvider>> told;
    auto board = NSPasteboard::withName(pasteboard);
    for (const auto& entry : item->entries()) {
      if (!entry.provider || std::find(told.begin(), told.end(), entry.provider) != told.end()) continue;
      told.push_back(entry.provider);
      entry.provider->pasteboardFinishedWithDataProvider(*board);
    }
  }

 private:
  std::shared_ptr<NSPasteboardItem> find(std::uint64_t token) {
    std::lock_guard lock(mutex_);
    auto found = items_.find(token);
    return found == items_.end() ? nullptr : found->second;
  }

  std::mutex mutex_;
  std::uint64_t lastToken_ = 0;
  std::map<std::uint64_t, std::shared_ptr<NSPasteboardItem>> items_;
};

// Never destroyed: a pasteboard read from a pool thread at exit finds it.
// The lock is held only to copy or swap the pointer.
struct InstalledPasteboard {
  std::mutex mutex;
  std::shared_ptr<PasteboardService> service = std::make_shared<NoPasteboards>();
  std::shared_ptr<ProviderRegistry> registry = std::make_shared<ProviderRegistry>();
};

InstalledPasteboard& installedPasteboardState() {
  static Foundation::NoDestructor<InstalledPasteboard> state;
  return *state;
}

std::shared_ptr<ProviderRegistry> providerRegistry() {
  std::lock_guard lock(installedPasteboardState().mutex);
  return installedPasteboardState().registry;
}

std::optional<std::string> utf8Text(const std::optional<Foundation::Data>& data) {
  if (!data) return std::nullopt;
  auto text = data->toString();
  if (!Foundation::forEachCodePoint(text, [](char32_t) {})) return std::nullopt;
  return text;
}

}  // namespace

// --- NSPasteboardItem ----------------------------------------------------------

NSPasteboardItem::NSPasteboardItem(std::optional<Binding> binding) : binding_(std::move(binding)) {}

std::shared_ptr<NSPasteboardItem> NSPasteboardItem::make() { return std::make_shared<NSPasteboardItem>(); }

std::shared_ptr<NSPasteboardItem> NSPasteboardItem::makeWithURL(const Foundation::URL& url) {
  auto item = make();
  item->setString(url.absoluteString(), url.isFileURL() ? NSPasteboardTypeFileURL : NSPasteboardTypeURL);
  return item;
}

std::vector<NSPasteboardType> NSPasteboardItem::types() const {
  std::lock_guard lock(mutex_);
  if (binding_) return binding_->types;
  std::vector<NSPasteboardType> types;
  types.reserve(entries_.size());
  for (const auto& entry : entries_) types.push_back(entry.type);
  return types;
}

std::optional<NSPasteboardType> NSPasteboardItem::availableTypeFromArray(
    const std::vector<NSPasteboardType>& types) const {
  auto own = this->types();
  for (const auto& type : types) {
    if (std::find(own.begin(), own.end(), type) != own.end()) return type;
  }
  return std::nullopt;
}

bool NSPasteboardItem::setData(const Foundation::Data& data, const NSPasteboardType& type) {
  std::unique_lock lock(mutex_);
  if (binding_) {
    auto binding = *binding_;
    lock.unlock();
    return NSPasteboard::service()->setData(binding.pasteboard, binding.changeCount, binding.index, type, data);
  }
  for (auto& entry : entries_) {
    if (entry.type == type) {
      entry.data = data;
      return true;
    }
  }
  entries_.push_back(Entry{type, data, nullptr});
  return true;
}

bool NSPasteboardItem::setString(const std::string& string, const NSPasteboardType& type) {
  return setData(Foundation::Data::fromString(string), type);
}

bool NSPasteboardItem::setDataProvider(std::shared_ptr<NSPasteboardItemDataProvider> provider,
                                       const std::vector<NSPasteboardType>& types) {
  std::lock_guard lock(mutex_);
  if (binding_ || !provider) return false;
  for (const auto& type : types) {
    auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) { return entry.type == type; });
    if (found != entries_.end()) {
      found->provider = provider;
      found->data.reset();
    } else {
      entries_.push_back(Entry{type, std::nullopt, provider});
    }
  }
  return true;
}

std::optional<Foundation::Data> NSPasteboardItem::dataForType(const NSPasteboardType& type) const {
  std::unique_lock lock(mutex_);
  if (binding_) {
    auto binding = *binding_;
    lock.unlock();
    return NSPasteboard::service()->data(binding.pasteboard, binding.changeCount, binding.index, type);
  }
  for (const auto& entry : entries_) {
    if (entry.type == type) return entry.data;
  }
  return std::nullopt;
}

std::optional<std::string> NSPasteboardItem::stringForType(const NSPasteboardType& type) const {
  return utf8Text(dataForType(type));
}

std::vector<std::optional<Foundation::Data>> NSPasteboardItem::dataForTypes(
    const std::vector<NSPasteboardType>& types) const {
  std::unique_lock lock(mutex_);
  if (binding_) {
    auto binding = *binding_;
    lock.unlock();
    if (types.empty()) return {};
    return NSPasteboard::service()->dataForTypes(binding.pasteboard, binding.changeCount, binding.index, types);
  }
  std::vector<std::optional<Foundation::Data>> answers;
  answers.reserve(types.size());
  for (const auto& type : types) {
    auto entry =
        std::find_if(entries_.begin(), entries_.end(), [&type](const Entry& known) { return known.type == type; });
    answers.push_back(entry == entries_.end() ? std::nullopt : entry->data);
  }
  return answers;
}

std::vector<NSPasteboardItem::Entry> NSPasteboardItem::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

bool NSPasteboardItem::isBound() const {
  std::lock_guard lock(mutex_);
  return binding_.has_value();
}

// --- NSPasteboard --------------------------------------------------------------

void NSPasteboard::install(std::shared_ptr<PasteboardService> service) {
  if (!service) service = std::make_shared<NoPasteboards>();
  // The tokens of items written through another server mean nothing to
  // this one: a fresh registry lets those items (and their providers) go.
  auto host = std::make_shared<ProviderRegistry>();
  {
    std::lock_guard lock(installedPasteboardState().mutex);
    installedPasteboardState().service.swap(service);
    installedPasteboardState().registry = host;
  }
  NSPasteboard::service()->setDataProviderHost(host);
}

std::shared_ptr<PasteboardService> NSPasteboard::service() {
  std::lock_guard lock(installedPasteboardState().mutex);
  return installedPasteboardState().service;
}

std::shared_ptr<NSPasteboard> NSPasteboard::general() { return withName(NSPasteboardNameGeneral); }

std::shared_ptr<NSPasteboard> NSPasteboard::withName(const std::string& name) {
  return std::make_shared<NSPasteboard>(name);
}

std::shared_ptr<NSPasteboard> NSPasteboard::withUniqueName() {
  static std::atomic<std::uint64_t> counter{0};
  auto number = counter.fetch_add(1, std::memory_order_relaxed) + 1;
  return withName("Apple CFPasteboard unique-" + std::to_string(::getpid()) + "-" + std::to_string(number));
}

std::int64_t NSPasteboard::changeCount() const { return service()->changeCount(name_); }

std::int64_t NSPasteboard::clearContents() { return service()->clearContents(name_); }

std::int64_t NSPasteboard::declareTypes(const std::vector<NSPasteboardType>& types) {
  return service()->declareTypes(name_, types);
}

bool NSPasteboard::writeObjects(const std::vector<std::shared_ptr<NSPasteboardItem>>& items) {
  auto providers = providerRegistry();
  std::vector<PasteboardItemContent> contents;
  std::vector<std::uint64_t> tokens;
  contents.reserve(items.size());
  for (const auto& item : items) {
    if (!item) continue;
    PasteboardItemContent content;
    if (item->isBound()) {
      // An item read from a pasteboard goes in as a copy of what it holds.
      for (const auto& type : item->types()) {
        if (auto data = item->dataForType(type)) content.entries.push_back(PasteboardEntry{type, std::move(data)});
      }
    } else {
      bool lazy = false;
      for (auto& entry : item->entries()) {
        lazy = lazy || (entry.provider && !entry.data);
        content.entries.push_back(PasteboardEntry{entry.type, entry.provider ? std::nullopt : entry.data});
      }
      if (lazy) {
        content.providerToken = providers->add(item);
        tokens.push_back(content.providerToken);
      }
    }
    contents.push_back(std::move(content));
  }
  bool written = service()->writeItems(name_, contents);
  if (!written) {
    for (auto token : tokens) providers->remove(token);
  }
  return written;
}

bool NSPasteboard::writeURLObjects(const std::vector<Foundation::URL>& urls) {
  std::vector<std::shared_ptr<NSPasteboardItem>> items;
  items.reserve(urls.size());
  for (const auto& url : urls) items.push_back(NSPasteboardItem::makeWithURL(url));
  return writeObjects(items);
}

std::optional<std::vector<std::any>> NSPasteboard::readURLObjects(URLReadingOptions options) const {
  auto items = pasteboardItems();
  if (!items) return std::nullopt;
  std::vector<std::any> urls;
  for (const auto& item : *items) {
    std::optional<Foundation::URL> url;
    if (auto text = item->stringForType(NSPasteboardTypeFileURL)) {
      url = Foundation::URL::fromString(*text);
      if (url && !url->isFileURL()) url.reset();
    }
    if (!url && !options.fileURLsOnly) {
      if (auto text = item->stringForType(NSPasteboardTypeURL)) url = Foundation::URL::fromString(*text);
    }
    if (url) urls.emplace_back(std::move(*url));
  }
  return urls;
}

std::optional<std::vector<std::shared_ptr<NSPasteboardItem>>> NSPasteboard::pasteboardItems() const {
  auto listing = service()->items(name_);
  if (listing.items.empty()) return std::nullopt;
  std::vector<std::shared_ptr<NSPasteboardItem>> items;
  items.reserve(listing.items.size());
  for (std::size_t index = 0; index < listing.items.size(); ++index) {
    items.push_back(std::make_shared<NSPasteboardItem>(
        NSPasteboardItem::Binding{name_, listing.changeCount, index, std::move(listing.items[index])}));
  }
  return items;
}

std::vector<NSPasteboardType> NSPasteboard::types() const {
  auto listing = service()->items(name_);
  if (listing.items.empty()) return {};
  return listing.items.front();
}

std::optional<NSPasteboardType> NSPasteboard::availableTypeFromArray(const std::vector<NSPasteboardType>& types) const {
  auto own = this->types();
  for (const auto& type : types) {
    if (std::find(own.begin(), own.end(), type) != own.end()) return type;
  }
  return std::nullopt;
}

std::optional<Foundation::Data> NSPasteboard::dataForType(const NSPasteboardType& type) const {
  auto listing = service()->items(name_);
  for (std::size_t index = 0; index < listing.items.size(); ++index) {
    const auto& types = listing.items[index];
    if (std::find(types.begin(), types.end(), type) != types.end()) {
      return service()->data(name_, listing.changeCount, index, type);
    }
  }
  return std::nullopt;
}

std::optional<std::string> NSPasteboard::stringForType(const NSPasteboardType& type) const {
  return utf8Text(dataForType(type));
}

bool NSPasteboard::setData(const Foundation::Data& data, const NSPasteboardType& type) {
  return service()->setData(name_, changeCount(), 0, type, data);
}

bool NSPasteboard::setString(const std::string& string, const NSPasteboardType& type) {
  return setData(Foundation::Data::fromString(string), type);
}

}  // namespace AppKit
