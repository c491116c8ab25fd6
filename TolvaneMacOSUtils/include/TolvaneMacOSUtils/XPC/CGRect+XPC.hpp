#pragma once

// A rectangle crosses the XPC boundary in the platform's coding, which the
// coder itself declares (`TolvaneKit/Coding/Codable.hpp`).
#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
