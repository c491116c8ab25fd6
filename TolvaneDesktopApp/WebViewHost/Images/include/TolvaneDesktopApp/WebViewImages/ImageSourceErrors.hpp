/*
 * Models a failure as a value without state: kind, code and text are constants, so a handler
 * learns nothing from an instance beyond its type.
 */
#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/ContactsError.hpp"

namespace tolvane {

// `ImagePipeline.Error`: a picture that cannot be made. One case,
// `absentRepresentation`.
class ImagePipelineError : public Foundation::ErrorBase<ImagePipelineError> {
 public:
  enum class Kind : std::uint8_t { absentRepresentation };
  static ImagePipelineError absentRepresentation() { return ImagePipelineError(); }
  Kind kind() const { return Kind::absentRepresentation; }
  std::string typeName() const override { return "TolvaneDesktopApp.WebViewIPCSchemeHandler.ImagePipeline.Error"; }
  // Matches the numeric value of the sole `Kind` enumerator, which is 0.
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return "absentRepresentation"; }
  // Instances hold no data to differ in; a second `Kind` would need a stored field, compared here
  // and read by `kind()`, `errorCode()` and `debugDescription()`.
  bool operator==(const ImagePipelineError&) const { return true; }
};

}  // namespace tolvane
