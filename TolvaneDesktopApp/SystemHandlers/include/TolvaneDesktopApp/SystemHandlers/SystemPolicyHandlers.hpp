#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"
#include "TolvaneFoundation/UnknownCaseRepresentable.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The managed sign-in domain, the haptic feedback and the defaults change
// notification.
namespace tolvane::SystemHandlers {

// The managed preference that names the domain sign-in is restricted to.
inline constexpr std::string_view kRequiredSignInDomainKey = "RequiredSignInDomain";

// A domain as management writes it: trimmed of Unicode whitespace and
// newlines, lower-cased (root locale), without one leading "@" (the
// trimming comes first); nothing when that leaves nothing.
std::optional<std::string> normalizedSignInDomain(std::string_view value);

// The sign-in domain management requires: the value of
// "RequiredSignInDomain" only while management forces it and it is text,
// normalized; nothing when it is not forced, missing, not text or empty
// after that. A value the user set is no policy.
std::optional<std::string> requiredSignInDomain(Foundation::NSUserDefaults& defaults);

// "system.getManagedSignInPolicy": the required domain of the standard
// defaults (no key without one).
struct SystemGetManagedSignInPolicyHandler {
  static constexpr std::string_view method = "system.getManagedSignInPolicy";
  using Output = SystemGetManagedSignInPolicyRequestOutput;
  static Async<Output> handle(IPCComponent source);
};

// "system.performHapticFeedback": one of the platform's three patterns,
// at once, on the main actor.
struct SystemPerformHapticFeedbackHandler {
  struct Input {
    std::string pattern;
  };
  // A name outside "alignment", "generic", "level-change". No text of its
  // own.
  class InvalidPatternError final : public Foundation::ErrorBase<InvalidPatternError> {
   public:
    std::string typeName() const override { return "TolvaneDesktopApp.InvalidPatternError"; }
    std::string debugDescription() const override { return "InvalidPatternError()"; }
  };
  static constexpr std::string_view method = "system.performHapticFeedback";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(SystemPerformHapticFeedbackHandler::Input, (), (pattern))

// The settings keys a defaults change may report: none known yet, so every
// key text is `unknown`.
enum class UserDefaultsKey : std::uint8_t { unknown };
std::string_view rawValue(UserDefaultsKey key);
constexpr UserDefaultsKey unknownCase(Tag<UserDefaultsKey>) { return UserDefaultsKey::unknown; }
// Never nothing: a text that names no case is `unknown`.
std::optional<UserDefaultsKey> fromRawValue(Tag<UserDefaultsKey>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<UserDefaultsKey>) { return {"TolvaneDesktopApp", "UserDefaultsKey"}; }

// The in-process notification of a defaults change.
inline constexpr std::string_view kUserDefaultsDidChangeNotification = "tolvane_userDefaultsDidChange";

// "userDefaults.didChange": posts "tolvane_userDefaultsDidChange" on the
// default center with "key" (the `UserDefaultsKey` itself) and "value"
// (the value, or the null object); on the request's executor.
struct UserDefaultsDidChangeHandler {
  struct Input {
    UserDefaultsKey key = UserDefaultsKey::unknown;
    std::optional<UserDefaultsGetRequestOutput> value;
  };
  static constexpr std::string_view method = "userDefaults.didChange";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(UserDefaultsDidChangeHandler::Input, (), (key, value))

}  // namespace tolvane::SystemHandlers

template <>
std::span<const tolvane::SystemHandlers::UserDefaultsKey> tolvane::allCases<tolvane::SystemHandlers::UserDefaultsKey>();
