/*
 * Exercises notification subscriptions, notification and key-value streams, key-value coding and
 * Core Foundation callbacks, mostly against a small observable window. The window's setters
 * announce each change, and the streams buffer what they receive, so a test can make its changes
 * first and read them afterwards on the same thread. Reading goes through blocking helpers that
 * run a coroutine to its end. Observer counts on the centre or the window show whether cancelling,
 * or dropping a handle or stream, has removed its registrations.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <any>
#include <string>
#include <thread>
#include <vector>

#include "CoreFoundation/CFNotificationCenter.hpp"
#include "TolvaneFoundation/CFNotificationCenter+Observers.hpp"
#include "TolvaneFoundation/Log+Foundation.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneLog/CommonError.hpp"

using namespace tolvane;
using Foundation::Notification;
using Foundation::NotificationCenter;
using tolvane::testing::Event;
using tolvane::testing::runBlocking;
using tolvane::testing::waitUntil;

namespace {

// A stand-in window: a title, a level and a payload of any type, each
// change announced by its setter.
class Window : public Foundation::NSObject {
 public:
  // NOLINTBEGIN(readability-identifier-naming): a key path is named as the property it stands for.
  static constexpr Foundation::KeyPath<Window, std::string> title{"title"};
  static constexpr Foundation::KeyPath<Window, long> level{"level"};
  // The property behind this path holds the name of another key. A write through it therefore
  // lands on "title", while the "titleKey" entry itself is read-only.
  static constexpr Foundation::KeyPath<Window, std::string> titleKey{"titleKey"};
  // NOLINTEND(readability-identifier-naming)

  std::string className() const override { return "Window"; }

  std::string titleValue() const { return title_; }
  void setTitle(std::string value) {
    change("title", [&] { title_ = std::move(value); });
  }
  long levelValue() const { return level_; }
  void setLevel(long value) {
    change("level", [&] { level_ = value; });
  }
  std::any payload() const { return payload_; }
  void setPayload(std::any value) {
    change("payload", [&] { payload_ = std::move(value); });
  }
  // The name of the key that `titleKey` stands for.
  std::string titleKeyValue() const { return "title"; }

 protected:
  // Maps key texts to accessors for access by name. A key without an entry, such as "colour", is
  // reported as unknown, so a new observable property needs a row here as well as its setter.
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override {
    using Table = Foundation::KeyValueCodingTable;
    // Built on the first call and shared by all windows, which works because the rows hold member
    // pointers and no window's values.
    static const Table table{
        Table::readWrite("title", &Window::titleValue, &Window::setTitle),
        Table::readWrite("level", &Window::levelValue, &Window::setLevel),
        Table::readOnly("payload", &Window::payload),
        Table::readOnly("titleKey", &Window::titleKeyValue),
    };
    return table;
  }

 private:
  template <class F>
  void change(std::string_view key, F apply) {
    // The first call must come before the assignment, while the old value can still be read, and
    // the second after it, when the new one can. For setLevel(9) on a fresh window, observers get
    // 0 as the old value and 9 as the new.
    willChangeValueForKey(key);
    apply();
    didChangeValueForKey(key);
  }

  // Tests rely on these starting values: "Untitled" is the initial element of a title stream, 0 is
  // the first old level, and the empty payload reads as nil.
  std::string title_ = "Untitled";
  long level_ = 0;
  std::any payload_;
};

// Takes `count` elements of `stream` in a task.
template <class T>
std::vector<T> take(AsyncStream<T> stream, std::size_t count) {
  // Stops early if the stream ends, so the result can be shorter than count. On a stream that
  // stays open, count must not exceed the elements that will arrive, because next() waits for the
  // missing ones.
  return runBlocking([stream, count]() -> Async<std::vector<T>> {
    std::vector<T> elements;
    while (elements.size() < count) {
      auto element = co_await stream.next();
      if (!element) break;
      elements.push_back(std::move(*element));
    }
    co_return elements;
  });
}

// Whether the stream has ended (after its buffered elements).
template <class T>
bool hasEnded(AsyncStream<T> stream) {
  // Asks for a single element, so a buffered one gives false and is used up. An open stream with
  // nothing buffered would keep this waiting.
  return runBlocking([stream]() -> Async<bool> {
    auto element = co_await stream.next();
    co_return !element.has_value();
  });
}

std::vector<std::string> names(const std::vector<Notification>& notifications) {
  std::vector<std::string> result;
  for (const auto& notification : notifications) result.push_back(notification.name().rawValue);
  return result;
}

// --- Notification centres

TEST(NotificationSubscriptionTest, TwoNamesDeliverUntilCancelled) {
  auto center = std::make_shared<NotificationCenter>();
  std::vector<std::string> received;
  // The null sender sets no filter, and the posts below name no sender. One handle covers both
  // names, with a registration for each.
  auto subscription = subscribe(center, {"didOpen", "didClose"}, nullptr, [&](const Notification& notification) {
    received.push_back(notification.name().rawValue);
  });
  center->post("didOpen");
  center->post("didClose");
  center->post("didHide");
  EXPECT_EQ(received, (std::vector<std::string>{"didOpen", "didClose"}));

  // The handle is still alive here, so it is the cancel, not its destruction, that must bring the
  // observer count to 0.
  subscription->cancel();
  center->post("didOpen");
  center->post("didClose");
  EXPECT_EQ(received.size(), 2u);
  EXPECT_EQ(center->observerCount(), 0u);
}

TEST(NotificationSubscriptionTest, DroppingTheHandleRemovesTheRegistrations) {
  auto center = std::make_shared<NotificationCenter>();
  int calls = 0;
  {
    // The handle has to be kept in a variable: a discarded result would be destroyed at once and
    // end the subscription before the first post.
    auto subscription = subscribe(center, {"a"}, nullptr, [&](const Notification&) { ++calls; });
    center->post("a");
  }
  center->post("a");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(center->observerCount(), 0u);
}

TEST(NotificationSubscriptionTest, DoesNotKeepTheCentreAndCancelsHarmlesslyAfterIt) {
  auto center = std::make_shared<NotificationCenter>();
  // Expires only if the subscription holds no owning reference, since the test gives up its own
  // below.
  std::weak_ptr<NotificationCenter> weakCenter = center;
  auto subscription = subscribe(center, {"a", "b"}, nullptr, [](const Notification&) {});
  center.reset();
  EXPECT_TRUE(weakCenter.expired());
  // Cancelling now has no centre to remove registrations from, yet must still mark the handle as
  // cancelled.
  subscription->cancel();
  EXPECT_TRUE(subscription->isCancelled());
}

TEST(NotificationSubscriptionTest, FiltersBySender) {
  auto center = std::make_shared<NotificationCenter>();
  auto window = std::make_shared<Window>();
  auto other = std::make_shared<Window>();
  std::vector<std::shared_ptr<Window>> senders;
  auto subscription = subscribe(center, {"didMove"}, window, [&](const Notification& notification) {
    senders.push_back(notification.objectAs<Window>());
  });
  // Both posts use the subscribed name, so only the sender tells them apart. Without the filter
  // the list would hold two windows.
  center->post("didMove", other);
  center->post("didMove", window);
  EXPECT_EQ(senders, std::vector<std::shared_ptr<Window>>{window});
}

TEST(NotificationSubscriptionTest, MainActorHandlersRunOnTheMainActor) {
  tolvane::testing::MainActorLoop loop;
  auto center = std::make_shared<NotificationCenter>();
  // A default id stands for no thread, so it cannot match the loop's id unless the handler has
  // run.
  std::thread::id ranOn;
  Event delivered;
  auto subscription = unsafeSubscribe(center, {"a"}, nullptr, [&](const Notification&) {
    // Stored before notify, so the test thread, which reads it only after wait returns, sees the
    // finished write.
    ranOn = std::this_thread::get_id();
    delivered.notify();
  });
  // The post itself is moved onto the loop, because this kind of subscription checks that it is
  // called on the main actor and does not switch to it.
  boost::asio::post(loop.context(), [&] { center->post("a"); });
  ASSERT_TRUE(delivered.wait());
  EXPECT_EQ(ranOn, loop.threadId());
}

TEST(NotificationSubscriptionDeathTest, MainActorHandlersPostedElsewhereStopTheProcess) {
  // The threadsafe style starts the test program afresh for the death statement instead of just
  // forking, which matters when threads are involved. The loop is created inside the statement,
  // and the post then comes from the test's own thread, so the handler's actor check ends the
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        tolvane::testing::MainActorLoop loop;
        auto center = std::make_shared<NotificationCenter>();
        auto subscription = unsafeSubscribe(center, {"a"}, nullptr, [](const Notification&) {});
        center->post("a");
      },
      "Incorrect actor executor assumption; Expected same executor as MainActor.");
}

TEST(NotificationStreamTest, KeepsPostingOrderOfBothNames) {
  auto center = std::make_shared<NotificationCenter>();
  // One stream serves both names, so its elements come in the order of posting and not in the
  // order the names are listed.
  auto stream = notifications(center, {"first", "second"});
  center->post("second");
  center->post("other");
  center->post("first");
  std::thread poster([&] { center->post("second"); });
  // Joining before the read guarantees that the third element has been posted and comes after the
  // two from this thread.
  poster.join();
  EXPECT_EQ(names(take(stream, 3)), (std::vector<std::string>{"second", "first", "second"}));
}

TEST(NotificationStreamTest, EndingTheStreamRemovesTheRegistrations) {
  auto center = std::make_shared<NotificationCenter>();
  {
    // Three names make three registrations, and all of them must go when the stream leaves this
    // scope.
    auto stream = notifications(center, {"first", "second", "third"});
    EXPECT_EQ(center->observerCount(), 3u);
  }
  EXPECT_EQ(center->observerCount(), 0u);
  // A stream that outlives its centre ends without touching it.
  auto gone = std::make_shared<NotificationCenter>();
  auto stream = notifications(gone, {"a", "b"});
  gone.reset();
}

// --- Key-value observation

TEST(KeyValueStreamTest, InitialAndNewYieldTheCurrentValueThenEachChange) {
  auto window = std::make_shared<Window>();
  // The initial option puts "Untitled" in the stream before a change is made. The level change
  // between the two titles belongs to another key and adds no element.
  auto stream = keyValueNotifications(
      window, Window::title, Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionInitial);
  window->setTitle("Inbox");
  window->setLevel(3);
  window->setTitle("Drafts");
  EXPECT_EQ(take(stream, 3),
            (std::vector<std::optional<std::string>>{"Untitled", std::string("Inbox"), std::string("Drafts")}));
}

TEST(KeyValueStreamTest, OptionsWithoutNewYieldEmptyValues) {
  auto window = std::make_shared<Window>();
  // Only the old value is requested, so the change to 4 carries no new value. It still yields an
  // element, an empty optional, rather than being skipped.
  auto stream = keyValueNotifications(window, Window::level, Foundation::NSKeyValueObservingOptionOld);
  window->setLevel(4);
  EXPECT_EQ(take(stream, 1), (std::vector<std::optional<long>>{std::nullopt}));
}

TEST(KeyValueStreamTest, ChangeRecordsCarryTheObjectAndBothValues) {
  auto window = std::make_shared<Window>();
  using Pair = KeyValueObservedChangePair<Window, Foundation::NSKeyValueObservedChange<long>>;
  // The explicit Pair argument selects whole change records as elements, where the plain call
  // yields only values.
  auto stream = keyValueNotifications<Pair>(
      window, Window::level, Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld);
  window->setLevel(9);
  auto changes = take(stream, 1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].object, window);
  EXPECT_EQ(changes[0].changes.oldValue, 0);
  EXPECT_EQ(changes[0].changes.newValue, 9);
}

TEST(KeyValueStreamTest, ValuesAndChangesStreams) {
  auto window = std::make_shared<Window>();
  // With no options given, elements are plain strings and the current title is not sent first, so
  // the first element is "A" and not "Untitled".
  auto values = keyValueNotifications(window, Window::title);
  auto changes = keyValueChanges(window, Window::level);
  window->setTitle("A");
  window->setLevel(1);
  // The setters of the two keys are interleaved on purpose of the check: each stream must receive
  // just its own two changes.
  window->setLevel(2);
  window->setTitle("B");
  EXPECT_EQ(take(values, 2), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(take(changes, 2).size(), 2u);
}

TEST(KeyValueStreamTest, ARequestFromACancelledTaskEndsAtOnceAndObservesNothing) {
  auto window = std::make_shared<Window>();
  auto ended = runBlocking([window]() -> Async<std::vector<bool>> {
    // The task cancels itself before asking for the streams. Cancelling after the requests would
    // instead exercise the removal of a live observation, which the next test covers.
    CurrentTask::core()->cancel();
    std::vector<bool> results;
    auto changes = keyValueChanges(window, Window::level);
    auto text = unsafeKeyValueChanges(window, "title");
    // Counted before next() is called, so a zero shows that the requests registered nothing, not
    // that reading cleaned up after them.
    results.push_back(window->observerCount("level") == 0 && window->observerCount("title") == 0);
    results.push_back(!(co_await changes.next()).has_value());
    results.push_back(!(co_await text.next()).has_value());
    co_return results;
  });
  EXPECT_EQ(ended, (std::vector<bool>{true, true, true}));
}

TEST(KeyValueStreamTest, CancellingTheConsumerRemovesTheObservation) {
  auto window = std::make_shared<Window>();
  auto typed = keyValueNotifications(window, Window::title);
  auto text = unsafeKeyValueNotifications<std::string>(window, "title");
  EXPECT_EQ(window->observerCount("title"), 2u);
  // The streams are read in turn, so the second loop starts only when the first stream has ended.
  // Cancellation has to end both for the task to finish.
  auto consumer = startTask([typed, text]() -> Async<void> {
    while (co_await typed.next()) {
    }
    while (co_await text.next()) {
    }
  });
  consumer.cancel();
  tolvane::testing::waitForValue(consumer);
  // The local variables still hold both streams, so the count falls because of the cancellation
  // and not because the streams were destroyed.
  EXPECT_EQ(window->observerCount("title"), 0u);
  window->setTitle("after");
}

TEST(KeyValueStreamTest, DroppedStreamsRemoveTheirObservers) {
  auto window = std::make_shared<Window>();
  {
    auto typed = keyValueChanges(window, Window::title);
    auto text = unsafeKeyValueNotifications(window, "title", Foundation::NSKeyValueObservingOptionNew);
    // The typed and the text form each register an observer of their own, even on the same key.
    EXPECT_EQ(window->observerCount("title"), 2u);
  }
  EXPECT_EQ(window->observerCount("title"), 0u);
}

TEST(UnsafeKeyValueStreamTest, EmptyKeyPathGivesAFinishedStream) {
  auto window = std::make_shared<Window>();
  EXPECT_TRUE(hasEnded(unsafeKeyValueNotifications<std::string>(window, "")));
  EXPECT_TRUE(hasEnded(unsafeKeyValueChanges(window, "")));
  EXPECT_TRUE(hasEnded(unsafeKeyValueNotifications(window, "", Foundation::NSKeyValueObservingOptionNew)));
}

TEST(UnsafeKeyValueStreamTest, ValuesOfAnotherTypeAreDroppedAndTheStreamStaysOpen) {
  auto window = std::make_shared<Window>();
  auto stream = unsafeKeyValueNotifications<std::string>(window, "payload");
  // The number and the empty payload cannot become a string and leave no trace. If either ended
  // the stream, take would return nothing instead of "text".
  window->setPayload(5L);
  window->setPayload(std::any());
  window->setPayload(std::string("text"));
  EXPECT_EQ(take(stream, 1), std::vector<std::string>{"text"});
  // Where the value type is optional, nil is a value.
  auto optional = unsafeKeyValueNotifications<std::optional<std::string>>(window, "payload");
  // The second stream opened after "text" was set and gets no initial value, so this empty payload
  // is its first element.
  window->setPayload(std::any());
  EXPECT_EQ(take(optional, 1), std::vector<std::optional<std::string>>{std::nullopt});
}

TEST(UnsafeKeyValueStreamTest, ChangesAndDictionaries) {
  auto window = std::make_shared<Window>();
  auto changes = unsafeKeyValueChanges(window, "level");
  auto dictionaries = unsafeKeyValueNotifications(
      window, "level", Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld);
  window->setLevel(5);
  EXPECT_EQ(take(changes, 1).size(), 1u);
  auto pairs = take(dictionaries, 1);
  ASSERT_EQ(pairs.size(), 1u);
  EXPECT_EQ(pairs[0].object, window);
  const auto& change = pairs[0].changes.unwrapped();
  // at() throws on a missing key, so both entries must be present, which is why the stream asked
  // for the new and the old value.
  EXPECT_EQ(Foundation::castValue<long>(change.at(std::string(Foundation::NSKeyValueChangeNewKey))), 5);
  EXPECT_EQ(Foundation::castValue<long>(change.at(std::string(Foundation::NSKeyValueChangeOldKey))), 0);
}

// --- Key-value coding

TEST(SafeKeyValueCodingTest, ReadsAndWritesByKey) {
  auto window = std::make_shared<Window>();
  safelySetValue(*window, std::string("Notes"), "title");
  EXPECT_EQ(safeValue<std::string>(*window, "title"), "Notes");
  // The same text can be read as a plain string or as an optional. Only the optional form can
  // express the empty payload read next.
  EXPECT_EQ(safeValue<std::optional<std::string>>(*window, "title"), "Notes");
  EXPECT_EQ(safeValue<std::optional<std::string>>(*window, "payload"), std::nullopt);
  // The key that a key path names on the receiver.
  safelySetValue(*window, std::string("Mail"), Window::titleKey);
  EXPECT_EQ(window->titleValue(), "Mail");
}

TEST(SafeKeyValueCodingTest, UnknownKeysAndRejectedValuesBecomeExceptionErrors) {
  auto window = std::make_shared<Window>();
  // Runs the body and returns the domain of the error it throws. A body that throws nothing gives
  // a text that matches no expected domain, and other exception types escape and fail the test.
  auto domainOf = [](const std::function<void()>& body) -> std::string {
    try {
      body();
    } catch (const Foundation::NSError& error) {
      EXPECT_EQ(error.code(), 0);
      return error.domain();
    }
    return "nothing thrown";
  };
  EXPECT_EQ(domainOf([&] { (void)safeValue<std::string>(*window, "colour"); }), "NSUnknownKeyException");
  EXPECT_EQ(domainOf([&] { safelySetValue(*window, 1L, "colour"); }), "NSUnknownKeyException");
  // The key exists but its setter takes text, so the number is refused with a different domain
  // from that of an unknown key.
  EXPECT_EQ(domainOf([&] { safelySetValue(*window, 1L, "title"); }), "NSInvalidArgumentException");
  // The refused write must leave the starting title in place.
  EXPECT_EQ(window->titleValue(), "Untitled");
}

TEST(SafeKeyValueCodingTest, AValueOfAnotherTypeThrowsTheCastError) {
  auto window = std::make_shared<Window>();
  // The key is valid and holds a number, so the failure comes from the conversion and is a
  // different error type from the one for unknown keys.
  try {
    (void)safeValue<std::string>(*window, "level");
    FAIL() << "nothing thrown";
  } catch (const CommonError<Log::Domains::Foundation>& error) {
    EXPECT_EQ(error.failureReasonMessage().unredacted(),
              "Value for key \"level\" canot be casted to expected type 'String'");
    EXPECT_EQ(error.domain().id(), "kit-foundation");
    // File and function are matched as exact text, so a change to the location the error reports
    // has to be followed here.
    EXPECT_EQ(error.location().file.text(), "TolvaneFoundation/NSObject+KVO.cpp");
    EXPECT_EQ(error.location().function, "safeValue(forKey:)");
    EXPECT_FALSE(error.submit());
    EXPECT_EQ(error.underlyingError(), nullptr);
  }
  // Nil converts only to an optional.
  EXPECT_THROW((void)safeValue<long>(*window, "payload"), CommonError<Log::Domains::Foundation>);
}

// --- Core Foundation callbacks

TEST(CFNotificationCallbackTest, ForwardToLiveObserversOnly) {
  // The local centre is shared by the whole process, so registrations left behind would still be
  // there for later tests.
  auto center = CoreFoundation::CFNotificationCenterGetLocalCenter();
  auto [stream, continuation] = AsyncStream<std::monostate>::makeStream();
  auto streamObserver =
      std::make_shared<StreamObserver<std::monostate>>(continuation, [](StreamObserver<std::monostate>&) {});
  int synchronousCalls = 0;
  auto synchronousObserver = std::make_shared<SynchronousObserver<std::monostate>>(
      [&](std::monostate) { ++synchronousCalls; }, [](SynchronousObserver<std::monostate>&) {});
  // The centre is given these references and not the observers. They do not keep the observers
  // alive, but must themselves last until the registrations are removed.
  auto streamReference = makeCFNotificationObserverReference(streamObserver);
  auto synchronousReference = makeCFNotificationObserverReference(synchronousObserver);
  CoreFoundation::CFNotificationCenterAddObserver(center, streamReference, CFNotificationCenterStreamCallback,
                                                  "layoutChanged", std::nullopt,
                                                  CoreFoundation::CFNotificationSuspensionBehavior::deliverImmediately);
  CoreFoundation::CFNotificationCenterAddObserver(center, synchronousReference, CFNotificationCenterSynchronousCallback,
                                                  "layoutChanged", std::nullopt,
                                                  CoreFoundation::CFNotificationSuspensionBehavior::deliverImmediately);
  CoreFoundation::CFNotificationCenterPostNotification(center, "layoutChanged", std::nullopt, nullptr, true);
  // Neither observer registered this name, so the call count stays at 1.
  CoreFoundation::CFNotificationCenterPostNotification(center, "otherChange", std::nullopt, nullptr, true);
  EXPECT_EQ(synchronousCalls, 1);
  EXPECT_EQ(take(stream, 1).size(), 1u);

  // The observers go away while still registered: later callbacks do nothing.
  streamObserver.reset();
  // Drops the last owner, so the callback finds no live observer behind its reference and the
  // count does not move.
  synchronousObserver.reset();
  CoreFoundation::CFNotificationCenterPostNotification(center, "layoutChanged", std::nullopt, nullptr, true);
  EXPECT_EQ(synchronousCalls, 1);

  // Removal goes by the reference's address, which still identifies the registration after the
  // observer is gone. This call covers all names of one observer, the next a single name.
  CoreFoundation::CFNotificationCenterRemoveEveryObserver(center, streamReference.get());
  CoreFoundation::CFNotificationCenterRemoveObserver(center, synchronousReference.get(), "layoutChanged", std::nullopt);
}

TEST(CFNotificationCallbackDeathTest, ANullObserverStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The callbacks are called directly, with no centre involved. The pattern leaves the line number
  // open, so only the file label and the message have to match.
  EXPECT_DEATH(CFNotificationCenterStreamCallback(nullptr, nullptr, "n", nullptr, nullptr),
               "TolvaneFoundation/StreamObserver:[0-9]+: Fatal error: Observer is expected for keyboard layout "
               "notifications");
  EXPECT_DEATH(CFNotificationCenterSynchronousCallback(nullptr, nullptr, "n", nullptr, nullptr),
               "TolvaneFoundation/SynchronousObserver:[0-9]+: Fatal error: Observer is expected");
}

}  // namespace
