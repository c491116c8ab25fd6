#include "TolvaneDesktopApp/Snippets/SnippetsHandlers.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::Snippets {
namespace {

struct Installed {
  std::mutex mutex;
  Services services;
};
Installed& installed() {
  // Never destroyed: requests may still run on pool threads at exit.
  static Foundation::NoDestructor<Installed> value;
  return *value;
}

Async<SettingsGetInternalExtensionSettingsRequestOutput> fetchSettings() {
  auto fetch = services().snippetSettings;
  co_return co_await fetch();
}

// Register and remove: one algorithm, two messages and count keys.
Async<void> refresh(const char* message, const char* countKey, std::size_t count) {
  auto settings = co_await fetchSettings();
  bool enabled = settings.meta && settings.meta->autoExpansionEnabled.value_or(false);
  Log::logger::info(Log::Domains::App{}, message, nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set(countKey, static_cast<std::int64_t>(count));
    event.metadata().set("Auto Expansion Enabled", enabled);
  });
  if (!enabled) co_return;
  auto configuration = SnippetActor::Configuration::make(*settings.meta);
  auto setUp = services().setUpSnippetActorsObserver;
  if (!setUp) co_return;
  auto callSetUp = [setUp, configuration]() -> Async<void> {
    setUp(configuration);
    co_return;
  };
  auto task = MainActor::startChildTask(std::move(callSetUp));
  co_await task.value();
}

}  // namespace

void setServices(Services services) {
  auto& state = installed();
  std::lock_guard lock(state.mutex);
  state.services = std::move(services);
}

Services services() {
  Services current;
  {
    auto& state = installed();
    std::lock_guard lock(state.mutex);
    current = state.services;
  }
  if (!current.snippetSettings) {
    current.snippetSettings = []() -> Async<SettingsGetInternalExtensionSettingsRequestOutput> {
      auto asking = IPCClientMetadata::request<SettingsGetInternalExtensionSettingsRequestOutput>(
          IPCComponent::backend(), "settings.getInternalExtensionSettings",
          SettingsGetInternalExtensionSettingsRequestInput{"e:t:snippets"});
      co_return co_await std::move(asking);
    };
  }
  if (!current.injection) current.injection = SnippetActor::InjectionEnvironment::standard();
  return current;
}

Async<void> SnippetsExpandHandler::handle(Input input, IPCComponent /*source*/) {
  if (input.text.empty()) co_return;
  auto settings = co_await fetchSettings();
  SnippetActor::Configuration configuration;
  if (settings.meta) configuration = SnippetActor::Configuration::make(*settings.meta);
  auto environment = *services().injection;
  auto expand = [configuration, environment, text = std::move(input.text),
                 html = std::move(input.html)]() mutable -> Async<void> {
    // An injector of its own, apart from the director's, for this request.
    SnippetActor::Injector injector(configuration, std::move(environment));
    auto expanding = injector.expand(std::move(text), std::move(html));
    co_await std::move(expanding);
  };
  auto expanding = SnippetActor::shared().isolated(std::move(expand));
  co_await std::move(expanding);
}

Async<void> SnippetsRegisterHandler::handle(Input input, IPCComponent /*source*/) {
  auto refreshing = refresh("Snippets register handler invoked", "Snippet Count", input.snippetIds.size());
  co_await std::move(refreshing);
}

Async<void> SnippetsRemoveHandler::handle(Input input, IPCComponent /*source*/) {
  auto refreshing = refresh("Snippets remove handler invoked", "Count", input.snippetIds.size());
  co_await std::move(refreshing);
}

RequestHandlerSlots& replaceSnippetHandlers(RequestHandlerSlots& slots) {
  return slots.replace<SnippetsRegisterHandler>().replace<SnippetsRemoveHandler>().replace<SnippetsExpandHandler>();
}

}  // namespace tolvane::Snippets
