#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"

#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::XPC {

void checkMessageId(KeyedDecodingContainer& container, std::string_view expected) {
  auto id = container.decode<std::string>(CodingKeyRef("id"));
  if (id != expected) throw dataCorruptedError(CodingKeyRef("id"), container, "Unexpected message ID");
}

std::string singleCaseKey(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                          const TypeNameInfo& enumeration) {
  return singleCaseKey(container, std::span<const std::string_view>(cases.begin(), cases.size()), enumeration);
}

std::string singleCaseKey(const KeyedDecodingContainer& container, std::span<const std::string_view> cases,
                          const TypeNameInfo& enumeration) {
  std::optional<std::string> found;
  int count = 0;
  for (const auto& key : container.allKeys()) {
    for (auto name : cases) {
      if (key == name) {
        ++count;
        found = key;
      }
    }
  }
  if (count != 1) {
    throw DecodingError::typeMismatch(enumeration,
                                      {container.codingPath(), "Invalid number of keys found, expected one.", nullptr});
  }
  return *found;
}

ReverseDNS serviceName(std::string_view component, const ReverseDNS& bundleIdentifier) {
  return bundleIdentifier.appending(component);
}

::XPC::XPCSession makeServiceSession(std::string_view component, bool mach,
                                     std::optional<Dispatch::DispatchQueue> targetQueue) {
  std::string name = serviceName(component).rawValue();
  return mach ? ::XPC::XPCSession::machService(std::move(name), std::move(targetQueue))
              : ::XPC::XPCSession::xpcService(std::move(name), std::move(targetQueue));
}

void logRefusedPeer(const ::XPC::PeerRefusal& refusal) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message("XPC service refused a peer"), nullptr, false,
                       [&](Log::MessageEvent& event) {
                         event.metadata().set("Reason", refusal.reason);
                         event.metadata().set("PID", static_cast<std::int64_t>(refusal.processIdentifier));
                         event.metadata().set("Executable", refusal.executablePath);
                       });
}

}  // namespace tolvane::XPC
