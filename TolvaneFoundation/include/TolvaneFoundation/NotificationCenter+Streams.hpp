#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"

namespace tolvane {

// Registers `handler` with `center` for each of `names`, in order, from
// `object` (every sender when null). The handler runs synchronously on the
// posting thread, which may be any thread. The returned subscription
// removes every registration when cancelled or destroyed; it holds the
// centre weakly, so once the centre is gone cancelling does nothing.
std::shared_ptr<Disposable> subscribe(const std::shared_ptr<Foundation::NotificationCenter>& center,
                                      const std::vector<Foundation::Notification::Name>& names,
                                      const std::shared_ptr<const void>& object,
                                      std::function<void(const Foundation::Notification&)> handler);

// The same for notifications that are always posted on the main thread:
// each delivery checks that it runs on the main actor (stopping the
// process otherwise, with the main-actor assumption message) and then runs
// `handler` there.
std::shared_ptr<Disposable> unsafeSubscribe(const std::shared_ptr<Foundation::NotificationCenter>& center,
                                            const std::vector<Foundation::Notification::Name>& names,
                                            const std::shared_ptr<const void>& object,
                                            std::function<void(const Foundation::Notification&)> handler);

// Returns an unbounded stream of the notifications named `names` (in the
// order they are posted) from `object` (every sender when null). The
// registrations last until the stream ends, whatever the reason; the stream
// holds the centre weakly.
AsyncStream<Foundation::Notification> notifications(const std::shared_ptr<Foundation::NotificationCenter>& center,
                                                    const std::vector<Foundation::Notification::Name>& names,
                                                    const std::shared_ptr<const void>& object = nullptr);

}  // namespace tolvane
