/*
 * Answers Scripting Bridge calls on the shortcuts application by turning them into queries over
 * the world link. Control starts at `application`, which hands out a root backend; its "shortcuts"
 * key leads to an element array, the array's elements are backends of kind shortcut, and a
 * property that holds a folder leads to one of kind folder. The backends store the link and at
 * most a small reference, so answers are not cached and show the world as it is at the call. An
 * empty `SBValue` means that something is absent, while an unknown selector or a failed listing
 * raises an exception.
 */
#include "SimulatedDesktop/SimulatedScriptingBridge.hpp"

#include <future>
#include <stdexcept>
#include <utility>

#include "Foundation/NSException.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"
#include "SimulatedDesktop/WorldShortcutsAppRequests.hpp"

namespace SimulatedDesktop {

namespace {

using ScriptingBridge::SBValue;
using Kind = ScriptingObjectReference::Kind;

// Turns a property value from the world into the form callers expect. Declared ahead because
// `valueForKey` needs it, while its own body builds further `ObjectBackend`s for folders.
SBValue bridged(const std::shared_ptr<WorldLink>& link, const ScriptingValue& value);

// One object of the application: every call is one question to the world.
class ObjectBackend : public ScriptingBridge::SBApplicationBackend, public std::enable_shared_from_this<ObjectBackend> {
 public:
  ObjectBackend(std::shared_ptr<WorldLink> link, ScriptingObjectReference reference)
      : link_(std::move(link)), reference_(reference) {}

  // Defined below `ShortcutsArray`, which it creates and which in turn creates objects of this
  // class.
  SBValue valueForKey(const std::string& key) const override;
  // Gives an empty value when the reference no longer resolves, otherwise an object around this
  // same backend. `shared_from_this` needs a backend already owned by a `shared_ptr`, so instances
  // must be created with `make_shared`, as they are throughout.
  SBValue get() const override {
    bool resolves = link_->query(ResolveScriptingObject{reference_});
    if (!resolves) return {};
    return SBValue{std::make_shared<const ScriptingBridge::SBObject>(shared_from_this())};
  }
  // Kind and selector are tested before the world is asked, because the index in the query is read
  // as a shortcut's; a folder with index 2 must not be taken for shortcut 2.
  bool respondsToSelector(const std::string& selector) const override {
    if (reference_.kind != Kind::shortcut || selector != "runWithInput:") return false;
    return link_->query(ShortcutRespondsToRun{reference_.index});
  }
  // Runs the shortcut and waits for its result. Text is preferred when the reply has both text and
  // data, and a reply with neither gives an empty value.
  SBValue perform(const std::string& selector, const SBValue& argument) const override {
    if (reference_.kind != Kind::shortcut || selector != "runWithInput:") {
      Foundation::NSException::raise("NSInvalidArgumentException", "unrecognized selector sent to instance");
    }
    // Stays unset when the argument is not a string, so the world can tell a run without input
    // from a run with empty text.
    std::optional<std::string> input;
    if (const auto* text = argument.get<std::string>()) input = *text;
    auto reply = link_->query(RunShortcut{reference_.index, input});
    if (reply.text) return SBValue{*reply.text};
    if (reply.data) return SBValue{Foundation::Data(*reply.data)};
    return {};
  }
  std::int64_t sendMode() const override { return link_->query(ShortcutsSendMode{}); }
  void setSendMode(std::int64_t mode) const override { link_->query(SetShortcutsSendMode{mode}); }

 private:
  std::shared_ptr<WorldLink> link_;
  ScriptingObjectReference reference_;
};

// The application's "shortcuts" elements.
class ShortcutsArray final : public ScriptingBridge::SBElementArrayBackend {
 public:
  explicit ShortcutsArray(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  SBValue get() const override {
    // A promise cannot be copied, yet both callbacks below need it, so they share one on the heap.
    // It also stays alive for whichever callback runs, whatever happens to this frame.
    auto answer = std::make_shared<std::promise<std::uint64_t>>();
    auto count = answer->get_future();
    // The world answers after its listing delay; see the class comment on
    // why this wait has no limit of its own.
    link_->call(
        ListShortcuts{}, [answer](std::uint64_t elements) { answer->set_value(elements); },
        [answer](const std::exception_ptr& error) { answer->set_exception(error); });
    std::uint64_t elements = 0;
    try {
      elements = count.get();
    } catch (const std::exception&) {
      // A world that ended (or went away) first: the application is gone.
      Foundation::NSException::raise("NSInternalInconsistencyException", "The application quit");
    }
    ScriptingBridge::SBList list;
    // Elements are addressed by position: a count of 3 gives references 0, 1 and 2. A count of 0
    // gives an empty list, which is not the same as an empty value.
    for (std::uint64_t index = 0; index < elements; ++index) {
      list.push_back(SBValue{std::make_shared<const ScriptingBridge::SBObject>(
          std::make_shared<ObjectBackend>(link_, ScriptingObjectReference{Kind::shortcut, index}))});
    }
    return SBValue{std::move(list)};
  }
  // Uses its own request instead of `get`, so counting builds no element objects.
  std::size_t count() const override { return static_cast<std::size_t>(link_->query(CountShortcuts{})); }
  SBValue objectWithID(const std::string& identifier) const override {
    return element(link_->query(ShortcutWithID{identifier}));
  }
  SBValue objectWithName(const std::string& name) const override {
    return element(link_->query(ShortcutWithName{name}));
  }

 private:
  // A specifier the platform gives for any identifier is a reference that
  // may not resolve; the simulation hands out only those that exist.
  SBValue element(std::optional<std::uint64_t> index) const {
    // The optional is tested, not the number: index 0 is the first shortcut and counts as found.
    if (!index) return {};
    return SBValue{std::make_shared<const ScriptingBridge::SBObject>(
        std::make_shared<ObjectBackend>(link_, ScriptingObjectReference{Kind::shortcut, *index}))};
  }
  std::shared_ptr<WorldLink> link_;
};

// The application itself knows one key. Because `&&` stops early, another key gets an empty value
// without a query. For shortcuts and folders the key goes to the world unchecked, and `bridged`
// converts whatever comes back.
SBValue ObjectBackend::valueForKey(const std::string& key) const {
  if (reference_.kind == Kind::application) {
    bool present = key == "shortcuts" && link_->query(ShortcutsAppHasShortcuts{});
    if (!present) return {};
    return SBValue{std::make_shared<const ScriptingBridge::SBElementArray>(std::make_shared<ShortcutsArray>(link_))};
  }
  return bridged(link_, scriptingValue(link_->query(ScriptingProperty{reference_, key})));
}

// Tries the alternatives in turn; a value that is none of these four becomes an empty `SBValue`,
// the same answer as for an absent property.
SBValue bridged(const std::shared_ptr<WorldLink>& link, const ScriptingValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return SBValue{*text};
  if (const auto* number = std::get_if<double>(&value)) return SBValue{ScriptingBridge::SBNumber{*number}};
  if (const auto* icon = std::get_if<ScriptingIcon>(&value)) {
    ScriptingBridge::SBImage image;
    // An icon without PNG data still yields an image, only one with no representation, so callers
    // can tell it from having no icon at all.
    if (icon->png) image.pngRepresentation = Foundation::Data(*icon->png);
    return SBValue{std::move(image)};
  }
  if (const auto* folder = std::get_if<ScriptingFolderReference>(&value)) {
    // The folder's number becomes the index of a folder reference: folder 2 turns into kind
    // folder, index 2. Its properties are asked for later, through the same link.
    return SBValue{std::make_shared<const ScriptingBridge::SBObject>(
        std::make_shared<ObjectBackend>(link, ScriptingObjectReference{Kind::folder, folder->folder}))};
  }
  return {};
}

}  // namespace

SimulatedScriptingBridge::SimulatedScriptingBridge(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  // Tests the member because the parameter has already been moved from.
  if (!link_) throw std::invalid_argument("SimulatedScriptingBridge needs a world link");
}

// Returns null for a foreign bundle identifier, without asking the world, and also when the world
// says the application is not addressable. That is checked once here; a backend already handed out
// is not taken back if the answer changes later.
std::shared_ptr<const ScriptingBridge::SBApplicationBackend> SimulatedScriptingBridge::application(
    const std::string& bundleIdentifier) const {
  if (bundleIdentifier != WorldShortcutsApp::kBundleIdentifier) return nullptr;
  bool addressable = link_->query(ShortcutsAppAddressable{});
  if (!addressable) return nullptr;
  return std::make_shared<ObjectBackend>(link_, ScriptingObjectReference{Kind::application, 0});
}

}  // namespace SimulatedDesktop
