/*
 * Answers workspace calls by turning each into a request to a simulated world, sent over the one
 * link that the methods share. Calls that return a value use a query and hand back its answer;
 * opening an application or a URL sends a request whose answer later reaches the completion on the
 * shared thread pool; revealing files is posted without an answer. Applications come back from the
 * world as records and are turned into plain value snapshots before a caller sees them. The two
 * observing methods wrap a world subscription in an object whose end stops the events. The process
 * identifier given at construction goes along with requests to terminate or activate another
 * application.
 */
#include "SimulatedDesktop/SimulatedWorkspace.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

namespace {

// The platform's error for an application that cannot be opened: a Cocoa
// file error ("no such file", 260).
Foundation::AnyError notFound(const Foundation::URL& url) {
  // The URL in the error is the one the caller passed, not the trimmed path that was sent to the
  // world.
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey,
               std::string("The application can’t be opened because it can’t be found."));
  info.emplace(Foundation::NSURLErrorKey, url);
  return std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 260, std::move(info));
}

// The platform's errors for a URL nobody takes: Launch Services' "no
// application" (-10814), and "no such process" (-600) for a default
// application that does not run.
Foundation::AnyError openURLFailure(OpenURLFailure failure, const Foundation::URL& url) {
  Foundation::UserInfo info;
  // One flag picks the text, the code and whether there is an underlying error. A default
  // application that is not running gives code -600 and no underlying error.
  bool none = failure == OpenURLFailure::noDefaultApplication;
  info.emplace(Foundation::NSLocalizedDescriptionKey,
               std::string(none ? "No application knows how to open the URL."
                                : "The application that opens the URL is not running."));
  info.emplace(Foundation::NSURLErrorKey, url);
  // Launch Services' own error rides along as the underlying one, where
  // callers of the platform look for the "application not found" code.
  if (none) {
    // It repeats the outer domain and code, with no user info of its own.
    info.emplace(Foundation::NSUnderlyingErrorKey,
                 Foundation::AnyError(std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", -10814)));
  }
  return std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", none ? -10814 : -600, std::move(info));
}

// The error of a request the world could not answer (it went away): the
// completion learns why instead of never running.
Foundation::AnyError worldError(const std::exception_ptr& error) {
  // This text stays when there is no exception at all (the answer was merely absent) or when what
  // was thrown does not derive from std::exception.
  std::string why = "The world could not answer";
  if (error) {
    try {
      // An exception_ptr cannot be inspected directly, so it is thrown again here just to read its
      // message; both handlers keep it from leaving this function.
      std::rethrow_exception(error);
    } catch (const std::exception& thrown) {
      why = thrown.what();
    } catch (...) {
    }
  }
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, why);
  return std::make_shared<Foundation::NSError>("SimulatedDesktop.WorldLinkError", 1, std::move(info));
}

// An observation held as one world subscription (of the journal, or of a
// callback address whose end ends the world's side too); it ends once.
class SubscribedObservation final : public AppKit::NSRunningApplicationObservation {
 public:
  explicit SubscribedObservation(WorldSubscription subscription) : subscription_(std::move(subscription)) {}
  // Dropping the observation ends it, so a caller has to keep the returned pointer for as long as
  // it wants events. After an explicit invalidate() this cancels the subscription a second time.
  ~SubscribedObservation() override { invalidate(); }
  void invalidate() override {
    // Two threads may end the observation at once; the lock lets one cancel() finish before the
    // other starts.
    std::lock_guard lock(mutex_);
    subscription_.cancel();
  }

 private:
  std::mutex mutex_;
  WorldSubscription subscription_;
};

// Used for answers about a single application: an absent record and one marked as terminated both
// become nullopt, so callers cannot tell the two apart.
std::optional<AppKit::NSRunningApplication> snapshotOf(const std::optional<RunningApplication>& application) {
  if (!application || application->terminated) return std::nullopt;
  return SimulatedWorkspace::snapshot(*application);
}

}  // namespace

SimulatedWorkspace::SimulatedWorkspace(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  // The member is tested, not the parameter, which has been moved from and is null by now. The
  // methods below use link_ without checking it, so they rely on this stop.
  if (!link_) Foundation::fatalError("A simulated workspace needs a world link");
}

// Copies the world's record into the platform's value type. It needs no workspace object, which
// lets the callback of the frontmost observation use it without holding on to one.
AppKit::NSRunningApplication SimulatedWorkspace::snapshot(const RunningApplication& application) {
  AppKit::NSRunningApplication snapshot;
  snapshot.processIdentifier = application.pid;
  if (application.bundlePath) snapshot.bundleURL = Foundation::URL::fileURL(*application.bundlePath, true);
  snapshot.bundleIdentifier = application.bundleIdentifier;
  // The world's empty name is an application without a localized name.
  if (!application.localizedName.empty()) snapshot.localizedName = application.localizedName;
  // There is no default case: a policy added to the world's enumeration without a case here would
  // leave the snapshot with its initial policy.
  switch (application.activationPolicy) {
    case ActivationPolicy::regular:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::regular;
      break;
    case ActivationPolicy::accessory:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::accessory;
      break;
    case ActivationPolicy::prohibited:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::prohibited;
      break;
  }
  return snapshot;
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplication(pid_t processIdentifier) const {
  // The world is asked anew on each call; no application state is kept in this object.
  return snapshotOf(link_->query(ApplicationOf{processIdentifier}));
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::frontmostApplication() const {
  return snapshotOf(link_->query(FrontmostApplication{}));
}

std::vector<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplications() const {
  // A request without a bundle identifier asks for applications of every kind;
  // runningApplicationsWithBundleIdentifier sends the same request with one. The snapshots keep
  // the order of the answer.
  auto applications = link_->query(RunningApplications{});
  std::vector<AppKit::NSRunningApplication> snapshots;
  snapshots.reserve(applications.size());
  for (const auto& application : applications) snapshots.push_back(snapshot(application));
  return snapshots;
}

// Returns once the request is sent. The completion gets a null error on success, the "not found"
// error when the world says no, and the link's error when no answer came.
void SimulatedWorkspace::openApplication(const Foundation::URL& applicationURL,
                                         const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                         AppKit::NSWorkspaceOpenCompletion completion) const {
  std::string path = applicationURL.path();
  // One closing slash is dropped, so /Applications/Notes.app/ is sent as /Applications/Notes.app.
  // The size test keeps the root path "/" whole and keeps back() from being called on an empty
  // string.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  link_->send(OpenApplication{path, configuration.activates},
              [url = applicationURL, completion = std::move(completion)](std::optional<bool> opened,
                                                                         const std::exception_ptr& failure) {
                Foundation::AnyError error;
                // The missing answer is tested first because the next branch dereferences it. An
                // answer of true passes both tests and leaves the error null.
                if (failure || !opened) {
                  error = worldError(failure);
                } else if (!*opened) {
                  error = notFound(url);
                }
                // Never on the world's queue: the completion may ask the world again.
                boost::asio::post(
                    Dispatch::sharedThreadPool(),
                    [completion, error, activity = Dispatch::RuntimeActivity::Token()] { completion(error); });
              });
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::menuBarOwningApplication() const {
  return snapshotOf(link_->query(MenuBarOwningApplication{}));
}

std::optional<Foundation::URL> SimulatedWorkspace::urlForApplication(std::string_view bundleIdentifier) const {
  // The request gets its own copy of the text, since a string_view does not keep its characters
  // alive.
  auto path = link_->query(URLForApplication{std::string(bundleIdentifier)});
  if (!path) return std::nullopt;
  return Foundation::URL::fileURL(*path, true);
}

std::optional<pid_t> SimulatedWorkspace::typingFocusProcessIdentifier() const {
  return link_->query(TypingFocusProcess{});
}

// Like openApplication, but the world picks the application, and the completion gets either a
// snapshot of the taker or an error.
void SimulatedWorkspace::openURL(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                 AppKit::NSWorkspaceOpenURLCompletion completion) const {
  // The handler copies the URL because the caller's reference may be gone by the time the answer
  // arrives.
  link_->send(OpenURL{url.absoluteString(), configuration.activates},
              [url, completion = std::move(completion)](std::optional<OpenURLOutcome> outcome,
                                                        const std::exception_ptr& failure) {
                std::optional<AppKit::NSRunningApplication> taker;
                Foundation::AnyError error;
                if (failure || !outcome) {
                  error = worldError(failure);
                } else if (outcome->failure) {
                  // The failure arrives as a raw value, not as the enumeration. The value of
                  // noDefaultApplication is recognised and any other one is reported as
                  // notRunning, so a new kind of failure would need its own case here.
                  auto reason = *outcome->failure == rawValue(OpenURLFailure::noDefaultApplication)
                                    ? OpenURLFailure::noDefaultApplication
                                    : OpenURLFailure::notRunning;
                  error = openURLFailure(reason, url);
                } else {
                  // A taker that is absent or already marked as terminated leaves both the
                  // application and the error empty.
                  taker = snapshotOf(outcome->taker);
                }
                // Never on the world's queue: the completion may ask the world again.
                boost::asio::post(Dispatch::sharedThreadPool(),
                                  [completion, taker, error, activity = Dispatch::RuntimeActivity::Token()] {
                                    completion(taker, error);
                                  });
              });
}

void SimulatedWorkspace::openURLsWithApplication(const std::vector<Foundation::URL>& urls,
                                                 const Foundation::URL& applicationURL,
                                                 const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                                 AppKit::NSWorkspaceOpenURLCompletion completion) const {
  // The application's path is trimmed as in openApplication, while the URLs to open go as full
  // absolute strings in the caller's order.
  std::string path = applicationURL.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::string> texts;
  texts.reserve(urls.size());
  for (const auto& url : urls) texts.push_back(url.absoluteString());
  // The answer has two layers of optional: the outer one is empty when the world did not answer,
  // the inner one when it answered that there is no such application. They lead to different
  // errors, so the outer layer has to be tested first.
  link_->send(OpenURLsWithApplication{std::move(texts), path, configuration.activates},
              [applicationURL, completion = std::move(completion)](
                  std::optional<std::optional<RunningApplication>> taker, const std::exception_ptr& failure) {
                std::optional<AppKit::NSRunningApplication> application;
                Foundation::AnyError error;
                if (failure || !taker) {
                  error = worldError(failure);
                } else if (!*taker) {
                  error = notFound(applicationURL);
                } else {
                  application = snapshotOf(*taker);
                }
                // Never on the world's queue: the completion may ask the world again.
                boost::asio::post(Dispatch::sharedThreadPool(),
                                  [completion, application, error, activity = Dispatch::RuntimeActivity::Token()] {
                                    completion(application, error);
                                  });
              });
}

void SimulatedWorkspace::activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const {
  std::vector<std::string> paths;
  paths.reserve(fileURLs.size());
  for (const auto& url : fileURLs) paths.push_back(url.path());
  // Nothing comes back from a post, so the caller does not learn whether a viewer showed the
  // files.
  link_->post(ActivateFileViewerSelecting{std::move(paths)});
}

std::vector<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplicationsWithBundleIdentifier(
    std::string_view bundleIdentifier) const {
  // The filtering by identifier is left to the world; what it returns is converted one to one, and
  // no match gives an empty vector.
  auto applications = link_->query(RunningApplications{std::string(bundleIdentifier)});
  std::vector<AppKit::NSRunningApplication> snapshots;
  snapshots.reserve(applications.size());
  for (const auto& application : applications) snapshots.push_back(snapshot(application));
  return snapshots;
}

bool SimulatedWorkspace::isTerminated(const AppKit::NSRunningApplication& application) const {
  // Only the process identifier of the snapshot is used; its other fields may be out of date
  // without changing the answer.
  return link_->query(IsApplicationTerminated{application.processIdentifier});
}

// Watches the world's journal for terminations and calls the handler on the shared pool, not on
// the caller's thread. An application that ended before the subscription is not looked up here.
std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeTerminated(
    const AppKit::NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
    AppKit::NSRunningApplicationTerminatedHandler handler) const {
  // The options are read once, before subscribing; of them, only the one for the new value changes
  // what the handler gets.
  bool withNew = options.contains(Foundation::NSKeyValueObservingOptionNew);
  auto subscription = link_->subscribeToKinds(
      {"terminateApplication"}, Dispatch::sharedThreadPool().get_executor(),
      [application, withNew, handler = std::move(handler)](const WorldEvent& event) {
        // The subscription selects by kind of event alone, so the ends of other applications
        // arrive here too and are dropped.
        if (event.pid != application.processIdentifier) return;
        Foundation::NSKeyValueChangeDictionary change{
            {std::string(Foundation::NSKeyValueChangeKindKey), Foundation::NSKeyValueChange::setting}};
        // The change names its kind in each case; the new value, true for "terminated", is added
        // only on request. The handler gets the snapshot given at subscription, not a fresh one.
        if (withNew) change.emplace(std::string(Foundation::NSKeyValueChangeNewKey), true);
        handler(application, change);
      });
  return std::make_unique<SubscribedObservation>(std::move(subscription));
}

bool SimulatedWorkspace::terminateApplication(const AppKit::NSRunningApplication& application, bool force) const {
  // The world is also told which process asks, as it is for an activation.
  return link_->query(TerminateApplication{application.processIdentifier, force, self_});
}

bool SimulatedWorkspace::hideApplication(const AppKit::NSRunningApplication& application) const {
  return link_->query(HideApplication{application.processIdentifier});
}

bool SimulatedWorkspace::unhideApplication(const AppKit::NSRunningApplication& application) const {
  return link_->query(UnhideApplication{application.processIdentifier});
}

bool SimulatedWorkspace::isApplicationHidden(const AppKit::NSRunningApplication& application) const {
  // Whether an application is hidden is read from the world, not from the snapshot passed in. An
  // unknown or ended application counts as not hidden.
  auto found = link_->query(ApplicationOf{application.processIdentifier});
  return found && !found->terminated && found->hidden;
}

bool SimulatedWorkspace::activateApplication(const AppKit::NSRunningApplication& application,
                                             AppKit::NSApplicationActivationOptions options) const {
  // The options cross the link as their raw bits.
  return link_->query(ActivateRunningApplication{application.processIdentifier, options.rawValue, self_});
}

bool SimulatedWorkspace::openFile(const Foundation::URL& fileURL) const {
  if (!fileURL.isFileURL()) return false;
  std::string path = fileURL.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return link_->query(OpenFile{path});
}

bool SimulatedWorkspace::performService(const std::string& name, const std::optional<std::string>& text) const {
  // The text stays optional on its way, so "no text" and "empty text" remain different requests.
  return link_->query(PerformService{name, text});
}

std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeFrontmostApplication(
    AppKit::NSWorkspaceFrontmostApplicationHandler handler) const {
  // The world tells each change to this observation's address, whose
  // events run in order on a strand of the pool; the observation's end
  // closes the address, which ends the world's side too.
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  // The address has to be open before it is sent, or a change could be told to an address nobody
  // listens at. The address goes to the world and the subscription stays with the observation.
  auto [address, subscription] = link_->openCallbacks<FrontmostApplicationChanged>(
      strand, [handler = std::move(handler)](const FrontmostApplicationChanged& changed) {
        // Wrapping the snapshot in std::optional gives both branches one type. The handler gets
        // nullopt when the change names no application.
        handler(changed.application ? std::optional(SimulatedWorkspace::snapshot(*changed.application)) : std::nullopt);
      });
  link_->post(ObserveFrontmostApplication{std::move(address)});
  return std::make_unique<SubscribedObservation>(std::move(subscription));
}

}  // namespace SimulatedDesktop
