#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "Foundation/UUID.hpp"
#include "TolvaneMacOSUtils/ShortcutsApp/ScriptingBridge.hpp"

namespace tolvane {

// A folder of the Shortcuts Events application: "name" read when made,
// "id" on first use.
class ScriptingBridgeFolder final : public ScriptBridgeHost {
 public:
  // The folder behind `proxy`, or nothing when it is not a scripting object
  // that resolves, or its "name" is not text.
  static std::shared_ptr<ScriptingBridgeFolder> make(const ScriptingBridge::SBValue& proxy);

  const std::optional<Foundation::UUID>& uuid() { return uuid_.get(*this); }
  const std::string& name() { return name_.get(*this); }

 private:
  explicit ScriptingBridgeFolder(ScriptingBridge::SBObject object);
  ScriptBridge<std::optional<Foundation::UUID>> uuid_;
  ScriptBridge<std::string> name_;
};

// A shortcut of the Shortcuts Events application: "name" and "id" read when
// made, the rest on first use, each at most once. Making one also keeps its
// icon as "<caches>/apple-shortcuts/<id>.png" (the application's caches
// folder), rewritten only when the bytes change, and only for an id in
// UUID form (named by its canonical text), so outside text never becomes a
// path. Equal by UUID when both have one, else by name.
class ScriptingBridgeShortcut final : public ScriptBridgeHost {
 public:
  static std::shared_ptr<ScriptingBridgeShortcut> make(const ScriptingBridge::SBValue& proxy);

  const std::optional<Foundation::UUID>& uuid() { return uuid_.get(*this); }
  const std::string& name() { return name_.get(*this); }
  bool acceptsInput() { return acceptsInput_.get(*this); }
  const std::shared_ptr<ScriptingBridgeFolder>& folder() { return folder_.get(*this); }
  const std::optional<ScriptingBridge::SBImage>& image() { return image_.get(*this); }
  const std::optional<std::string>& cachedImagePath() const { return cachedImagePath_; }

  // The wrapped properties, for writes and resets.
  ScriptBridge<std::optional<Foundation::UUID>>& uuidProperty() { return uuid_; }
  ScriptBridge<std::string>& nameProperty() { return name_; }
  ScriptBridge<bool>& acceptsInputProperty() { return acceptsInput_; }

  bool operator==(ScriptingBridgeShortcut& other);
  std::size_t hash();

 private:
  explicit ScriptingBridgeShortcut(ScriptingBridge::SBObject object);
  void cacheIcon(const std::string& identifier);

  ScriptBridge<std::optional<Foundation::UUID>> uuid_;
  ScriptBridge<std::string> name_;
  ScriptBridge<bool> acceptsInput_;
  ScriptBridge<std::shared_ptr<ScriptingBridgeFolder>> folder_;
  ScriptBridge<std::optional<ScriptingBridge::SBImage>> image_;
  std::optional<std::string> cachedImagePath_;
};

}  // namespace tolvane
