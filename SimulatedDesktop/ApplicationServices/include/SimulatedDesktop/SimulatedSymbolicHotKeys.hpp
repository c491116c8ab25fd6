#pragma once

#include <memory>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The three symbolic hot key calls over the world's table
// (`WorldSymbolicHotKeys`): synchronous world queries (any thread but the
// world's). Shares the link.
class SimulatedSymbolicHotKeys final : public ApplicationServices::SymbolicHotKeyService {
 public:
  explicit SimulatedSymbolicHotKeys(std::shared_ptr<WorldLink> link);

  ApplicationServices::CGError value(ApplicationServices::CGSSymbolicHotKey hotKey,
                                     ApplicationServices::CGSSymbolicHotKeyValue& value) const override;
  bool isEnabled(ApplicationServices::CGSSymbolicHotKey hotKey) const override;
  ApplicationServices::CGError setEnabled(ApplicationServices::CGSSymbolicHotKey hotKey, bool enabled) const override;

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop
