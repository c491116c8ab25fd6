#pragma once

namespace Foundation {

// The platform's null object: stands for "no value" where a container
// (a notification's user info, an array) cannot hold nothing. Every one is
// equal to every other.
struct NSNull {
  bool operator==(const NSNull&) const = default;
};

}  // namespace Foundation
