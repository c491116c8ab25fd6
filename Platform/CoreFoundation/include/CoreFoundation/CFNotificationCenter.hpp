#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"

namespace CoreFoundation {

// A Core Foundation notification centre: observers register a plain
// callback with an observer pointer, and each matching post calls the
// callback with that pointer, synchronously on the posting thread, outside
// the centre's lock.
//
// Unlike the platform's, which keeps the observer pointer unowned, a
// registration here owns what the observer pointer points to (usually a
// small box holding the real observer weakly), so a callback can never
// see a pointer that was freed under it: the centre keeps it alive until
// the registration is removed and every post that picked it has returned.
class CFNotificationCenter;
using CFNotificationCenterRef = CFNotificationCenter*;
using CFNotificationName = std::string_view;
using CFDictionaryRef = const PropertyList::Dictionary*;

// The signature of every callback: centre, observer pointer, name, the
// sender's name (the platform's object; nothing when absent) and the user
// info (null when absent).
using CFNotificationCallback = void (*)(CFNotificationCenterRef center, void* observer, CFNotificationName name,
                                        const std::string* object, CFDictionaryRef userInfo);

enum class CFNotificationSuspensionBehavior { drop = 1, coalesce = 2, hold = 3, deliverImmediately = 4 };

// The process's local centre (never destroyed).
CFNotificationCenterRef CFNotificationCenterGetLocalCenter();

// Registers `callback` with `observer` (which the registration keeps alive)
// for `name` (every name when absent) from `object` (every sender when
// absent). The suspension behaviour is recorded; delivery is always
// immediate here.
void CFNotificationCenterAddObserver(CFNotificationCenterRef center, std::shared_ptr<void> observer,
                                     CFNotificationCallback callback, std::optional<std::string> name,
                                     std::optional<std::string> object,
                                     CFNotificationSuspensionBehavior suspensionBehavior);

// Removes the registrations of `observer` for `name` (every name when
// absent) and `object` (every sender when absent).
void CFNotificationCenterRemoveObserver(CFNotificationCenterRef center, const void* observer,
                                        std::optional<std::string> name, std::optional<std::string> object);

// Removes every registration of `observer`.
void CFNotificationCenterRemoveEveryObserver(CFNotificationCenterRef center, const void* observer);

// Calls every matching callback on this thread.
void CFNotificationCenterPostNotification(CFNotificationCenterRef center, CFNotificationName name,
                                          std::optional<std::string> object, CFDictionaryRef userInfo,
                                          bool deliverImmediately);

}  // namespace CoreFoundation
