#pragma once

#include "TolvaneKit/Concurrency/Actor.hpp"

namespace tolvane::SnippetActor {

// The snippet engine's one serial executor: the director, the keystroke
// monitor with its runtime and event iterator, and the injector are only
// touched on it. Made on first use (thread-safe) and never destroyed, so
// that pool threads may still post to it while the process exits.
const Actor& shared();

}  // namespace tolvane::SnippetActor
