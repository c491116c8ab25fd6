#pragma once

#include <functional>
#include <span>
#include <string>

#include "Foundation/Data.hpp"
#include "Foundation/Geometry.hpp"
#include "Foundation/URL.hpp"
#include "ScreenCaptureKit/SCScreenshotManager.hpp"
#include "TolvaneFoundation/URL+ExtendedAttributes.hpp"

// The capture's parts below its public interface, for its tests.
namespace tolvane::PortalWindows {

// The extended attribute that marks a file as a screen capture (stored as
// "user.com.apple.metadata:kMDItemIsScreenCapture").
URLExtendedAttribute screenCaptureAttribute();

// The screenshot's settings: local display, standard range, the rectangle
// as source, child windows included, no cursor, shadows kept.
ScreenCaptureKit::SCScreenshotConfiguration screenshotConfiguration(Foundation::CGRect captureRect);

// The store pixel size of one side: scale × (padding / zoom + base),
// rounded half away from zero; nothing when it is not finite or not within
// 1 … the largest bitmap side.
std::optional<std::int64_t> storePixelSide(double scale, double padding, double zoom, double base);

// Writes `bytes` as the whole file at `destination`: a private temporary
// file beside it (created exclusively, no link followed, in the folder
// opened without following a link), then renamed over the old file, which
// therefore stays whole until the new one is complete. Throws the
// platform's POSIX error of the step that fails (the temporary file is
// removed then).
void writeFileReplacing(const Foundation::URL& destination, std::span<const std::uint8_t> bytes);

// The destination's path as its URL spells it (percent-encoded).
std::string percentEncodedPath(const Foundation::URL& url);

// Replaces the writer of the screen-capture mark (the extended attribute
// call) for a test; nothing puts the platform's back.
using ScreenCaptureMarkWriter =
    std::function<void(const Foundation::URL&, const URLExtendedAttribute&, const std::optional<Foundation::Data>&)>;
void setScreenCaptureMarkWriterForTesting(ScreenCaptureMarkWriter writer);

}  // namespace tolvane::PortalWindows
