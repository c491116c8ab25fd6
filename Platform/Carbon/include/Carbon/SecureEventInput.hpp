#pragma once

#include <memory>

namespace Carbon {

// The seam behind the secure-event-input state: whether some process has
// secure keyboard entry turned on. The simulated desktop answers from its
// world; tests may install a double. Any thread; answers at once.
class SecureEventInputService {
 public:
  virtual ~SecureEventInputService() = default;
  virtual bool isSecureEventInputEnabled() const = 0;
};

// Installs the service every later call asks (replacing the one before);
// an empty pointer removes it. Any thread.
void installSecureEventInputService(std::shared_ptr<const SecureEventInputService> service);
std::shared_ptr<const SecureEventInputService> installedSecureEventInputService();

// Returns whether secure event input is on; false without a service (no
// window server to ask).
bool IsSecureEventInputEnabled();  // NOLINT(readability-identifier-naming): the platform's name

}  // namespace Carbon
