#pragma once

#include <memory>

#include "WebKit/WebContentBackend.hpp"

namespace WebKit {

// The page of a web view made while no web content backend is installed:
// every navigation fails as not connected and every script with code 1,
// each answered on a later turn of the main loop.
std::shared_ptr<PagePort> makeNullPagePort(std::weak_ptr<PageClient> client);

}  // namespace WebKit
