#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Data.hpp"

// Scripting Bridge: the objects of a scriptable application as this process
// sees them. Each object is a handle over a backend object (the simulated
// desktop's are answered by its world); reading a property by key, resolving
// a reference (`get`) or sending a command is one Apple event to the
// application, which may raise a `Foundation::NSException` as the
// platform's objects do. Any thread; handles are values, copies share the
// backend object.
namespace ScriptingBridge {

class SBObject;
class SBElementArray;

// A number object (`NSNumber`): its value, and its Boolean reading.
struct SBNumber {
  double value = 0;
  bool boolValue() const { return value != 0; }
  bool operator==(const SBNumber&) const = default;
};

// An image object. Nothing draws here: an image travels with its PNG
// encoding, which is missing for an image that cannot be encoded.
struct SBImage {
  std::optional<Foundation::Data> pngRepresentation;
  bool operator==(const SBImage&) const = default;
};

// What a key-value read, a `get` or a command gives: nothing (nil), text, a
// number, data, an image, a scripting object, an element array or a list.
struct SBValue;
using SBList = std::vector<SBValue>;
struct SBValue {
  std::variant<std::monostate, std::string, SBNumber, Foundation::Data, SBImage, std::shared_ptr<const SBObject>,
               std::shared_ptr<const SBElementArray>, SBList>
      value;

  bool isNil() const { return std::holds_alternative<std::monostate>(value); }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value);
  }
};

// The backend of one scripting object.
class SBObjectBackend {
 public:
  virtual ~SBObjectBackend() = default;
  virtual SBValue valueForKey(const std::string& key) const = 0;
  // Resolves the reference: the object itself, or nothing when it no
  // longer exists.
  virtual SBValue get() const = 0;
  virtual bool respondsToSelector(const std::string& selector) const = 0;
  // Sends a command with one argument (nil for none).
  virtual SBValue perform(const std::string& selector, const SBValue& argument) const = 0;
};

// The backend of an element array.
class SBElementArrayBackend {
 public:
  virtual ~SBElementArrayBackend() = default;
  // The elements as a list of scripting objects (the platform's `get`).
  virtual SBValue get() const = 0;
  virtual std::size_t count() const = 0;
  virtual SBValue objectWithID(const std::string& identifier) const = 0;
  virtual SBValue objectWithName(const std::string& name) const = 0;
};

// A scripting object (`SBObject`).
class SBObject {
 public:
  explicit SBObject(std::shared_ptr<const SBObjectBackend> backend) : backend_(std::move(backend)) {}
  virtual ~SBObject() = default;

  SBValue valueForKey(const std::string& key) const { return backend_->valueForKey(key); }
  SBValue get() const { return backend_->get(); }
  bool respondsToSelector(const std::string& selector) const { return backend_->respondsToSelector(selector); }
  SBValue perform(const std::string& selector, const SBValue& argument) const {
    return backend_->perform(selector, argument);
  }

 private:
  std::shared_ptr<const SBObjectBackend> backend_;
};

// An element array (`SBElementArray`).
class SBElementArray {
 public:
  explicit SBElementArray(std::shared_ptr<const SBElementArrayBackend> backend) : backend_(std::move(backend)) {}

  SBValue get() const { return backend_->get(); }
  std::size_t count() const { return backend_->count(); }
  SBValue objectWithID(const std::string& identifier) const { return backend_->objectWithID(identifier); }
  SBValue objectWithName(const std::string& name) const { return backend_->objectWithName(name); }

 private:
  std::shared_ptr<const SBElementArrayBackend> backend_;
};

// The send mode flag that keeps the system from asking the user for
// automation consent (an event that needs it fails instead).
inline constexpr std::int64_t kAEDoNotPromptForUserConsent = 0x20000;

// The backend of an application object: an object with a send mode.
class SBApplicationBackend : public SBObjectBackend {
 public:
  virtual std::int64_t sendMode() const = 0;
  virtual void setSendMode(std::int64_t mode) const = 0;
};

// The seam that makes application objects. Any thread.
class ScriptingBridgeService {
 public:
  virtual ~ScriptingBridgeService() = default;
  // The application with the bundle identifier, or nothing when it cannot
  // be addressed.
  virtual std::shared_ptr<const SBApplicationBackend> application(const std::string& bundleIdentifier) const = 0;
};

// Installs the service behind `SBApplication`; swapped atomically.
void installScriptingBridgeService(std::shared_ptr<const ScriptingBridgeService> service);

// An application object (`SBApplication`).
class SBApplication final : public SBObject {
 public:
  // The platform's `applicationWithBundleIdentifier:`: nothing when no
  // application object can be made (none without a service).
  static std::optional<SBApplication> applicationWithBundleIdentifier(const std::string& bundleIdentifier);

  std::int64_t sendMode() const { return application_->sendMode(); }
  void setSendMode(std::int64_t mode) const { application_->setSendMode(mode); }

 private:
  explicit SBApplication(std::shared_ptr<const SBApplicationBackend> backend)
      : SBObject(backend), application_(std::move(backend)) {}
  std::shared_ptr<const SBApplicationBackend> application_;
};

}  // namespace ScriptingBridge
