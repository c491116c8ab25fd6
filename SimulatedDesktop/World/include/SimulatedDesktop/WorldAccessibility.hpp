#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldElementDescription.hpp"

namespace SimulatedDesktop {

class World;
struct JournalKind;
struct Window;
struct WorldStep;

// The platform's names the world's behaviours use.
namespace ax {
inline constexpr const char* kRole = "AXRole";
inline constexpr const char* kTitle = "AXTitle";
inline constexpr const char* kChildren = "AXChildren";
inline constexpr const char* kParent = "AXParent";
inline constexpr const char* kValue = "AXValue";
inline constexpr const char* kSelectedText = "AXSelectedText";
inline constexpr const char* kSelectedTextRange = "AXSelectedTextRange";
inline constexpr const char* kNumberOfCharacters = "AXNumberOfCharacters";
inline constexpr const char* kStringForRange = "AXStringForRange";
inline constexpr const char* kPosition = "AXPosition";
inline constexpr const char* kSize = "AXSize";
inline constexpr const char* kFocusedApplication = "AXFocusedApplication";
inline constexpr const char* kFocusedUIElement = "AXFocusedUIElement";
inline constexpr const char* kPress = "AXPress";
inline constexpr const char* kRaise = "AXRaise";
inline constexpr const char* kSubrole = "AXSubrole";
inline constexpr const char* kMenuBar = "AXMenuBar";
inline constexpr const char* kWindows = "AXWindows";
inline constexpr const char* kFocusedWindow = "AXFocusedWindow";
inline constexpr const char* kEnabled = "AXEnabled";
inline constexpr const char* kMenuBarRole = "AXMenuBar";
inline constexpr const char* kCloseButton = "AXCloseButton";
inline constexpr const char* kMinimized = "AXMinimized";
inline constexpr const char* kFullScreen = "AXFullScreen";
inline constexpr const char* kMain = "AXMain";
inline constexpr const char* kEnhancedUserInterface = "AXEnhancedUserInterface";
inline constexpr const char* kManualAccessibility = "AXManualAccessibility";
inline constexpr const char* kValueChanged = "AXValueChanged";
inline constexpr const char* kSelectedTextChanged = "AXSelectedTextChanged";
inline constexpr const char* kMoved = "AXMoved";
inline constexpr const char* kResized = "AXResized";
}  // namespace ax

// What an observer hears, posted to its executor: a notification, or the
// end of the observed process (`processEnded`, with no element or name).
struct ObserverEvent {
  bool processEnded = false;
  ApplicationServices::AXUIElementRef element;
  std::string notification;
  CoreFoundation::PropertyList info;
};

// Where an observer's events go: posted to `executor`, never run on the
// world's queue (the handler may ask the world synchronously).
struct ObserverDelivery {
  boost::asio::any_io_executor executor;
  std::shared_ptr<const std::function<void(const ObserverEvent&)>> handler;
};

// The accessibility part of the world: per simulated application an element
// tree, injected errors, "not answering", messaging time-outs, observers and
// trust prompts. Owned by the world and run on its queue only (checked), like
// the world itself; reached through `World::accessibility()`. Answers are the
// seam's (`AXAnswer`), so the simulated service passes them through.
class WorldAccessibility {
 public:
  template <class T>
  using Answer = ApplicationServices::AXAnswer<T>;
  using AXError = ApplicationServices::AXError;
  using Ref = ApplicationServices::AXUIElementRef;
  using Value = CoreFoundation::PropertyList;
  using Values = CoreFoundation::PropertyList::Array;

  // The platform's default messaging time-out, in seconds.
  static constexpr float kDefaultMessagingTimeout = 6;

  explicit WorldAccessibility(World& world);
  WorldAccessibility(const WorldAccessibility&) = delete;
  WorldAccessibility& operator=(const WorldAccessibility&) = delete;

  // --- Trees (the world calls these; tests edit through them) ------------

  // Gives a running application its tree (replacing one it had). Throws
  // `std::invalid_argument` naming the fault for a tree `checkElementTree`
  // refuses, changing nothing.
  void setTree(pid_t pid, const ElementDescription& root);
  // Adds `description` (and its children) as the last child of `parent`;
  // returns the new element. Throws `std::invalid_argument` when the parent
  // is unknown or the tree would break its bounds.
  Ref addElement(const Ref& parent, const ElementDescription& description);
  // Every element of the application, in depth-first order from the root
  // (first child first); empty without a tree.
  std::vector<Ref> elements(pid_t pid) const;
  // The first element (in that order) with `role`, and with `title` when
  // given.
  std::optional<Ref> findElement(pid_t pid, std::string_view role,
                                 std::optional<std::string_view> title = std::nullopt) const;
  // Sets or removes a plain attribute (behaviours still compute theirs).
  void setAttribute(const Ref& element, const std::string& name, std::optional<Value> value);
  // The system-wide element takes a hook too: it answers its reads first
  // (what the user focused, as another process would see it).
  void setHook(const Ref& element, ElementHook hook);
  // A text field's conduct (nothing for another element), and its change.
  std::optional<TextFieldConduct> textFieldConduct(const Ref& element) const;
  void setTextFieldConduct(const Ref& element, TextFieldConduct conduct);
  // Inserts text at a text field's selection as a paste does (its conduct
  // for writes does not apply): the selection is replaced and the caret
  // follows, with the field's notifications. False for another element.
  bool insertText(const Ref& element, const std::string& text);

  // --- Faults -------------------------------------------------------------

  // Every call on the element, on one of its attributes or on any element
  // of the application answers `error` (nothing: answers again).
  void injectError(const Ref& element, std::optional<AXError> error);
  void injectAttributeError(const Ref& element, const std::string& attribute, std::optional<AXError> error);
  void injectApplicationError(pid_t pid, std::optional<AXError> error);
  // An application that does not answer: every call gives
  // `kAXErrorCannotComplete` at once, journaled with the messaging time-out
  // it would have waited ("axNotAnswering"). Nothing waits.
  void setNotAnswering(pid_t pid, bool notAnswering);
  // Whether the window server's private element-to-window call exists.
  void setPrivateWindowCall(bool present);
  bool hasPrivateWindowCall() const;
  // The time-out a call on the element would wait: its own, else its
  // application element's, else the system-wide one, else the default.
  float messagingTimeout(const Ref& element) const;

  // --- The seam's calls ------------------------------------------------------

  Answer<Values> copyAttributeNames(const Ref& element);
  Answer<Value> copyAttributeValue(const Ref& element, const std::string& attribute);
  Answer<bool> isAttributeSettable(const Ref& element, const std::string& attribute);
  AXError setAttributeValue(const Ref& element, const std::string& attribute, const Value& value);
  Answer<Values> copyParameterizedAttributeNames(const Ref& element);
  Answer<Value> copyParameterizedAttributeValue(const Ref& element, const std::string& attribute,
                                                const Value& parameter);
  Answer<Values> copyMultipleAttributeValues(const Ref& element, const std::vector<std::string>& attributes,
                                             std::uint32_t options);
  Answer<Values> copyActionNames(const Ref& element);
  Answer<std::string> copyActionDescription(const Ref& element, const std::string& action);
  AXError performAction(const Ref& element, const std::string& action);
  // An element of an ended application keeps its pid readable, as on the
  // platform; its other reads are invalid.
  Answer<pid_t> getPid(const Ref& element);
  // The deepest element whose AXPosition + AXSize frame holds the point,
  // within the application; for the system-wide element, within the
  // application owning the front-most shown window at the point.
  Answer<Ref> copyElementAtPosition(const Ref& application, float x, float y);
  // 0 restores the default; on the system-wide element, for every element.
  AXError setMessagingTimeout(const Ref& element, float seconds);
  Answer<std::uint32_t> getWindow(const Ref& element);

  // --- Observers -------------------------------------------------------------

  // Makes an observer of a running process; an unknown or ended one is an
  // illegal argument.
  Answer<ApplicationServices::AXObserverID> createObserver(pid_t pid, ObserverDelivery delivery);
  AXError addNotification(ApplicationServices::AXObserverID observer, const Ref& element,
                          const std::string& notification);
  AXError removeNotification(ApplicationServices::AXObserverID observer, const Ref& element,
                             const std::string& notification);
  void releaseObserver(ApplicationServices::AXObserverID observer);
  // Fires `notification` on the element: every observer registered for it
  // hears it on its executor. Journaled with the name and how many heard it.
  void post(const Ref& element, const std::string& notification, Value info = {});
  std::size_t observerCount() const;
  std::size_t registrationCount() const;

  // --- Editing keys ------------------------------------------------------------

  // The keys a text field edits with rather than types: Backspace (deletes
  // the selection, else the character before the caret), the Left and
  // Right arrows (collapse a selection to its start or end, else move the
  // caret by one character), select-all. Characters are grapheme clusters;
  // offsets stay UTF-16 units.
  enum class TextFieldEdit { deleteBackward, moveLeft, moveRight, selectAll };
  // Applies `edit` to the focused element of `pid` when it is a text field,
  // as the field's own key handling does (its hook and injected faults are
  // for accessibility clients, not for keys); fires "AXValueChanged" and
  // "AXSelectedTextChanged" as the value and the selection change, and
  // journals "textFieldEdited" with the edit's kind only. False when no
  // text field has the focus.
  bool editFocusedTextField(pid_t pid, TextFieldEdit edit);

  // --- Trust -----------------------------------------------------------------

  // The process asked for the trust prompt (journaled "axTrustPrompt").
  void requestTrustPrompt(pid_t pid);
  int trustPromptCount(pid_t pid) const;

  // The world tells its part that an application ended: its tree goes, its
  // observers hear it and lose their registrations.
  void applicationEnded(pid_t pid);

 private:
  friend class World;

  struct Element {
    ElementID parent = 0;
    std::vector<ElementID> children;
    std::string role;
    ElementBehaviour behaviour = ElementBehaviour::none;
    std::optional<std::size_t> window;
    std::map<std::string, Value> attributes;
    std::set<std::string> settable;
    std::vector<ElementAction> actions;
    std::map<std::string, std::vector<ParameterizedAnswer>> parameterized;
    std::set<std::string> unsupportedNotifications;
    std::optional<AXError> error;
    std::map<std::string, AXError> attributeErrors;
    float timeout = 0;
    ElementHook hook;
    TextFieldConduct conduct;
    std::shared_ptr<const std::vector<WorldStep>> pressSteps;
  };
  struct Tree {
    std::map<ElementID, Element> elements;
    ElementID next = 1;
    std::optional<AXError> error;
    bool notAnswering = false;
  };
  struct Observer {
    pid_t pid = 0;
    ObserverDelivery delivery;
    std::set<std::pair<Ref, std::string>> registrations;
  };

  void checkOnQueue() const;
  // Gives a running application its tree, unjournaled (a launch is).
  void installTree(pid_t pid, const ElementDescription& root);
  void record(pid_t pid, const JournalKind& kind, std::map<std::string, std::string> fields = {});
  // Finds the element a call is about, journaling a call to an application
  // that does not answer; on failure sets `error`.
  Element* resolve(const Ref& element, std::string_view call, AXError& error);
  const Element* lookup(const Ref& element) const;
  Element* lookup(const Ref& element);
  void addSubtree(pid_t pid, Tree& tree, ElementID id, ElementID parent, const ElementDescription& description,
                  bool root);
  std::optional<std::uint32_t> boundWindow(pid_t pid, const Element& element) const;
  std::optional<Answer<Value>> computed(const Ref& ref, Element& element, const std::string& attribute);
  std::optional<Answer<Value>> hooked(Element& element, const ElementCall& call);
  // The menu bar and window actions (WorldAccessibilityWindowActions.cpp):
  // an application's AXMenuBar, a window's AXCloseButton; AXMinimized and
  // AXFullScreen writes; the close button's press.
  std::optional<Answer<Value>> computedStructure(const Ref& ref, const Element& element,
                                                 const std::string& attribute) const;
  std::optional<AXError> writeWindowState(const Ref& ref, Element& element, const std::string& attribute,
                                          const Value& value);
  // Closes the window of a close button's parent; false when the element is
  // no close button of a bound window.
  bool pressCloseButton(const Ref& ref, const Element& element);
  // Whether the element keeps a written value of a plain attribute that
  // applications accept without declaring it (WorldAccessibilityWindowActions.cpp).
  static bool keepsPlainWrite(const Ref& ref, const Element& element, const std::string& attribute);
  // A size written to a window, kept inside its application's limits axis
  // by axis (WorldAccessibilityWindowActions.cpp).
  static Foundation::CGSize limitedSize(const Window& window, Foundation::CGSize size);
  // Carries out a pressed element's steps (src/WorldAccessibility.cpp).
  void runPressSteps(const Ref& ref, const Element& element);
  Answer<Value> systemWideAttribute(const std::string& attribute);
  AXError writeTextField(const Ref& ref, Element& element, const std::string& attribute, const Value& value);
  void replaceSelection(const Ref& ref, Element& element, const std::string& text);
  AXError writeWindow(const Ref& ref, Element& element, const std::string& attribute, const Value& value);
  std::optional<Foundation::CGRect> frameOf(pid_t pid, const Element& element) const;
  std::optional<ElementID> deepestAt(pid_t pid, const Tree& tree, ElementID id, Foundation::CGPoint point) const;
  void deliver(const Observer& observer, ObserverEvent event) const;

  World& world_;
  // Everything below: on the world's queue.
  std::map<pid_t, Tree> trees_;
  float systemTimeout_ = 0;
  bool privateWindowCall_ = true;
  std::map<ApplicationServices::AXObserverID, Observer> observers_;
  ApplicationServices::AXObserverID nextObserver_ = 1;
  std::map<pid_t, int> prompts_;
  ElementHook systemWideHook_;
};

}  // namespace SimulatedDesktop
