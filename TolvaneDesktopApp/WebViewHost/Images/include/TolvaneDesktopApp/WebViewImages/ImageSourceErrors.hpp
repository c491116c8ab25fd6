#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.hpp"

namespace tolvane {

// `ImagePipeline.Error`: a picture that cannot be made. One case,
// `absentRepresentation`.
class ImagePipelineError : public Foundation::ErrorBase<ImagePipelineError> {
 public:
  enum class Kind : std::uint8_t { absentRepresentation };
  static ImagePipelineError absentRepresentation() { return ImagePipelineError(); }
  Kind kind() const { return Kind::absentRepresentation; }
  std::string typeName() const override { return "TolvaneDesktopApp.WebViewIPCSchemeHandler.ImagePipeline.Error"; }
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return "absentRepresentation"; }
  bool operator==(const ImagePipelineError&) const { return true; }
};

// The contact sources' errors, cases in order: `permissionDenied`,
// `contactNotFound`.
class ContactsError : public Foundation::ErrorBase<ContactsError> {
 public:
  enum class Kind : std::uint8_t { permissionDenied, contactNotFound };
  static ContactsError permissionDenied() { return ContactsError(Kind::permissionDenied); }
  static ContactsError contactNotFound() { return ContactsError(Kind::contactNotFound); }
  Kind kind() const { return kind_; }
  std::string typeName() const override { return "TolvaneDesktopApp.ContactsError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::string debugDescription() const override {
    return kind_ == Kind::permissionDenied ? "permissionDenied" : "contactNotFound";
  }
  bool operator==(const ContactsError& other) const { return kind_ == other.kind_; }

 private:
  explicit ContactsError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

}  // namespace tolvane
