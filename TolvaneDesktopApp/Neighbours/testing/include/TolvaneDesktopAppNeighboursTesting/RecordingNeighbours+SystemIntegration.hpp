/*
 * Declares the recording double for the WebKit visibility swizzle, which shares its transcript
 * with the other doubles so that the moment of installing can be checked against their steps.
 */
#pragma once

#include <memory>

#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"
#include "TolvaneMacOSUtils/SystemIntegration/WebKitWindowVisibilitySwizzle.hpp"

namespace tolvane::testing {

class RecordingWebKitWindowVisibilitySwizzle final : public WebKitWindowVisibilitySwizzle {
 public:
  explicit RecordingWebKitWindowVisibilitySwizzle(std::shared_ptr<Transcript> transcript)
      : transcript_(std::move(transcript)) {}
  void install() override;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
