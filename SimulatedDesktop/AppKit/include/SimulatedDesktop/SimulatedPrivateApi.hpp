#pragma once

#include <sys/types.h>

#include <memory>

#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Journals every exchange of private methods' implementations that process
// `self` makes (`AppKit::PrivateApi`) in the world over `link`, so the
// journal shows which hooks a run installed. The registry's one observer
// is replaced; it holds the link weakly, so a world that is gone is
// skipped. Any thread.
void journalPrivateApiExchanges(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
