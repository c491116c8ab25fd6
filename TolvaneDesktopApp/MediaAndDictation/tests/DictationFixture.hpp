/*
 * Builds a DictationManager whose surroundings are scripted objects, so a test decides what each
 * of them answers and when. The fixture puts them into a DictationEnvironment, makes the manager
 * from it, and then plays both sides: it calls the manager through blocking helpers and feeds
 * frames, buffers and device changes in from outside. The lists that record the manager's calls
 * are guarded by mutexes, because those calls can come from other threads. Continuations and
 * listeners are run with the lock released, so they may call back into the object that woke them.
 */
#pragma once

// The dictation manager's test world: a scripted capture platform, a
// scripted dictation service behind the URL-session seam, a start sound on
// the manual clock_, and a log that keeps every record with its metadata.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/json.hpp>

#include "Foundation/Data.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"

namespace tolvane::testing::dictation {

using namespace tolvane::MediaAndDictation;  // NOLINT(google-build-using-namespace): this header's own tests

// A log that keeps every record.
class RecordingDictationLog final : public DictationLog {
 public:
  void write(const DictationLogRecord& record) override {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  // Returns a copy, so a test can walk the records while the manager goes on writing.
  std::vector<DictationLogRecord> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  // Gives the first record whose message matches exactly. When a message may repeat, count() or
  // records() shows the others.
  std::optional<DictationLogRecord> find(const std::string& message) const {
    std::lock_guard lock(mutex_);
    for (const auto& record : records_)
      if (record.message == message) return record;
    return std::nullopt;
  }
  std::size_t count(const std::string& message) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& record : records_) n += record.message == message ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<DictationLogRecord> records_;
};

// The keys of a record's metadata, in order.
inline std::vector<std::string> metadataKeys(const Log::Metadata& metadata) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : metadata) keys.push_back(key);
  return keys;
}

// Comes back empty both when the key is missing and when the value is stored as another type, so a
// test that compares the result also checks the stored type.
template <class T>
std::optional<T> metadataValue(const Log::Metadata& metadata, const std::string& key) {
  const auto* value = metadata[key];
  if (value == nullptr) return std::nullopt;
  const auto* typed = value->template as<T>();
  if (typed == nullptr) return std::nullopt;
  return *typed;
}

// One scripted connection: what the manager sent, and the frames and
// failures the test hands it.
class ScriptedWebSocketTask final : public URLSessionWebSocketTask,
                                    public std::enable_shared_from_this<ScriptedWebSocketTask> {
 public:
  explicit ScriptedWebSocketTask(Foundation::URLRequest request) : request_(std::move(request)) {}

  const Foundation::URLRequest& request() const { return request_; }

  void resume() override { resumed_ = true; }
  bool isResumed() const { return resumed_; }

  void send(std::string text) override {
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(text));
  }
  std::vector<std::string> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  // The sent frames parsed as JSON objects.
  std::vector<boost::json::object> sentObjects() const {
    // Works on the copy from sent(), which takes mutex_ by itself. A frame that is not valid JSON
    // makes the parse throw, which fails the calling test.
    std::vector<boost::json::object> objects;
    for (const auto& text : sent()) objects.push_back(boost::json::parse(text).as_object());
    return objects;
  }

  Async<URLSessionWebSocketMessage> receive() override {
    // Holding self keeps the task alive until the receive ends, even if its other owners let go.
    // shared_from_this() needs the task to be owned by a shared_ptr already, as it is when
    // webSocketTask() makes it.
    auto self = shared_from_this();
    auto body = [self](Continuation<Outcome> continuation) {
      std::unique_lock lock(self->mutex_);
      if (!self->pending_.empty()) {
        auto outcome = std::move(self->pending_.front());
        self->pending_.pop_front();
        // Unlock before resuming: the resumed code may call receive() again on this thread, and
        // locking the non-recursive mutex_ twice would hang.
        lock.unlock();
        continuation.resume(std::move(outcome));
        return;
      }
      self->waiter_ = std::move(continuation);
    };
    auto outcome = co_await withCheckedContinuation<Outcome>("ScriptedWebSocketTask.receive", std::move(body));
    // The error is looked at first because a failed outcome has no message to dereference.
    if (outcome.error) outcome.error->raise();
    co_return std::move(*outcome.message);
  }

  // Stores the code before waking the receiver, so that whoever sees the cancellation error can
  // already read cancelCode(). The inner block ends the lock because fail() goes through push(),
  // which locks mutex_ again. With repeated calls the last code is kept, and each call hands over
  // one more error.
  void cancel(std::int64_t closeCode) override {
    {
      std::lock_guard lock(mutex_);
      cancelCode_ = closeCode;
    }
    fail(std::make_shared<Foundation::NSError>(kNSURLErrorDomain, kNSURLErrorCancelled));
  }
  std::optional<std::int64_t> cancelCode() const {
    std::lock_guard lock(mutex_);
    return cancelCode_;
  }

  // Hands the manager a text frame, a binary frame or a failure.
  void deliver(std::string text) {
    push(Outcome{URLSessionWebSocketMessage{URLSessionWebSocketMessage::Kind::string, std::move(text)}, nullptr});
  }
  void deliverBinary(std::string bytes) {
    push(Outcome{URLSessionWebSocketMessage{URLSessionWebSocketMessage::Kind::data, std::move(bytes)}, nullptr});
  }
  void fail(Foundation::AnyError error) { push(Outcome{std::nullopt, std::move(error)}); }

 private:
  // Carries either a message with a null error, or an error with no message.
  struct Outcome {
    std::optional<URLSessionWebSocketMessage> message;
    Foundation::AnyError error;
  };
  // Hands the outcome to a parked receive() if there is one and queues it otherwise, so a test may
  // deliver frames before or after the manager asks for them, and queued ones come out in order.
  void push(Outcome outcome) {
    std::unique_lock lock(mutex_);
    if (waiter_) {
      auto waiter = std::move(*waiter_);
      // Moving out of an optional leaves it engaged, so without the reset the next push() would
      // resume a continuation that is already spent.
      waiter_.reset();
      lock.unlock();
      waiter.resume(std::move(outcome));
      return;
    }
    pending_.push_back(std::move(outcome));
  }

  Foundation::URLRequest request_;
  std::atomic<bool> resumed_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> sent_;
  // Outcomes queue here only while no receive is parked, and a receive parks in waiter_ only while
  // this queue is empty, so the two are not filled together. waiter_ has room for one
  // continuation: a second receive() must not start while the first is still parked, or it would
  // replace it.
  std::deque<Outcome> pending_;
  std::optional<Continuation<Outcome>> waiter_;
  std::optional<std::int64_t> cancelCode_;
};

// The dictation service stand-in as the URL-session seam: every session
// and task it made, and the delegate callbacks on the test's word.
class ScriptedDictationService {
 public:
  class Session final : public URLSession {
   public:
    Session(ScriptedDictationService& service_, std::shared_ptr<const WebSocketDelegate> delegate)
        : service_(service_), delegate_(std::move(delegate)) {}
    std::shared_ptr<URLSessionWebSocketTask> webSocketTask(const Foundation::URLRequest& request) override {
      auto task = std::make_shared<ScriptedWebSocketTask>(request);
      // Tasks of all sessions go into one list in the order they were made, so a task's index can
      // differ from the index of its session.
      service_.add(task);
      return task;
    }
    void invalidateAndCancel() override { invalidated_ = true; }
    bool isInvalidated() const { return invalidated_; }
    const std::shared_ptr<const WebSocketDelegate>& delegate() const { return delegate_; }

   private:
    // A plain reference, so the service has to outlive the sessions it made.
    ScriptedDictationService& service_;
    std::shared_ptr<const WebSocketDelegate> delegate_;
    std::atomic<bool> invalidated_{false};
  };

  // The returned factory captures this object by pointer and must not be called after it is gone.
  // Sessions are stored in creation order, and that position is the index that session(), open()
  // and close() take.
  URLSessionFactory factory() {
    return [this](std::shared_ptr<const WebSocketDelegate> delegate) {
      auto session = std::make_shared<Session>(*this, std::move(delegate));
      std::lock_guard lock(mutex_);
      sessions_.push_back(session);
      return session;
    };
  }

  std::vector<std::shared_ptr<ScriptedWebSocketTask>> tasks() const {
    std::lock_guard lock(mutex_);
    return tasks_;
  }
  // An index that has not been reached yet gives null, so wait with waitForTasks() before using
  // the result.
  std::shared_ptr<ScriptedWebSocketTask> task(std::size_t index) const {
    auto all = tasks();
    return index < all.size() ? all[index] : nullptr;
  }
  std::shared_ptr<Session> session(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < sessions_.size() ? sessions_[index] : nullptr;
  }
  // Waits, for real and boundedly, until `count` tasks were made.
  bool waitForTasks(std::size_t count) const {
    // Asks for at least the count, so tasks made before the call are included. Each poll takes the
    // lock anew through tasks(), which leaves add() free to run in between.
    return waitUntil([this, count] { return tasks().size() >= count; });
  }

  // The delegate's callbacks, as the session's queue would call them.
  void open(std::size_t sessionIndex, const std::shared_ptr<ScriptedWebSocketTask>& task) {
    // The session must exist by now: session() gives null for an index not yet made, and the
    // result is dereferenced at once.
    session(sessionIndex)->delegate()->onOpen(task);
  }
  // A closed connection also ends its pending receive, as the platform's
  // does, after the close callback.
  void close(std::size_t sessionIndex, const std::shared_ptr<ScriptedWebSocketTask>& task, std::int64_t code) {
    session(sessionIndex)->delegate()->onClose(task, code);
    task->fail(std::make_shared<Foundation::NSError>(kNSURLErrorDomain, kNSURLErrorCancelled));
  }

 private:
  void add(std::shared_ptr<ScriptedWebSocketTask> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Session>> sessions_;
  std::vector<std::shared_ptr<ScriptedWebSocketTask>> tasks_;
};

// A capture session that records its set-up and hands buffers to its
// delegate on the delegate's queue.
class ScriptedCaptureSession final : public DictationCaptureSession {
 public:
  bool inputRefused = false;
  bool canAddInputAnswer = true;
  bool canAddOutputAnswer = true;

  void addInput(const CaptureDevice& device) override {
    // A refused input throws before anything is stored, so device() stays empty.
    if (inputRefused) throw Foundation::NSError("AVFoundationErrorDomain", -11814);
    std::lock_guard lock(mutex_);
    device_ = device;
  }
  bool canAddInput() const override { return canAddInputAnswer; }
  bool canAddOutput() const override { return canAddOutputAnswer; }
  void addOutput(std::shared_ptr<AudioCaptureDelegate> delegate, Dispatch::DispatchQueue queue) override {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
  }
  void startRunning() override { running_ = true; }
  void stopRunning() override { running_ = false; }
  bool isRunning() const { return running_; }
  std::optional<CaptureDevice> device() const {
    std::lock_guard lock(mutex_);
    return device_;
  }
  std::optional<Dispatch::DispatchQueue> queue() const {
    std::lock_guard lock(mutex_);
    return queue_;
  }

  // Delivers a buffer on the output's queue and waits until the delegate
  // handled it.
  void deliver(CoreMedia::CMSampleBuffer buffer) {
    // The delegate and queue are copied under the lock and used after it, so the delegate can call
    // back into this session without hanging.
    std::shared_ptr<AudioCaptureDelegate> delegate;
    std::optional<Dispatch::DispatchQueue> queue;
    {
      std::lock_guard lock(mutex_);
      delegate = delegate_;
      queue = queue_;
    }
    // Fails when no output was added yet, so the dictation has to be started first. A failed
    // assertion leaves only this function, and the calling test runs on.
    ASSERT_TRUE(delegate && queue);
    auto done = std::make_shared<Event>();
    // The block owns the delegate, the buffer and the event, so they stay valid even if the wait
    // below gives up before the block has run.
    queue->async([delegate, buffer = std::move(buffer), done] {
      delegate->captureOutput(buffer);
      done->notify();
    });
    ASSERT_TRUE(done->wait());
  }

 private:
  mutable std::mutex mutex_;
  std::optional<CaptureDevice> device_;
  std::shared_ptr<AudioCaptureDelegate> delegate_;
  std::optional<Dispatch::DispatchQueue> queue_;
  std::atomic<bool> running_{false};
};

// The capture platform, scripted.
class ScriptedCaptureSystem final : public DictationCaptureSystem {
 public:
  std::vector<CaptureDevice> discoverDevices() override {
    std::lock_guard lock(mutex_);
    return devices_;
  }
  std::optional<CaptureDevice> defaultAudioDevice() override {
    std::lock_guard lock(mutex_);
    return default_;
  }
  bool isClamshellClosed() override { return lidClosed_; }
  bool isBuiltInInternalMicrophone(const std::string& uniqueID) override {
    std::lock_guard lock(mutex_);
    // While no internal microphone is set, the answer is false for every ID.
    return internal_ && *internal_ == uniqueID;
  }
  AVFoundation::AVAuthorizationStatus microphoneAuthorization() override { return authorization_; }
  void addDeviceChangeListener(std::function<void()> listener) override {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }
  std::shared_ptr<DictationCaptureSession> makeSession() override {
    auto session = std::make_shared<ScriptedCaptureSession>();
    // The refusals are copied in when the session is made, so setRefusals() has to come before the
    // start it should affect; sessions made earlier keep their answers. Two of the flags are
    // inverted because the session stores what it can do, not what it refuses.
    session->inputRefused = refuseInput_;
    session->canAddInputAnswer = !refuseAddInput_;
    session->canAddOutputAnswer = !refuseAddOutput_;
    std::lock_guard lock(mutex_);
    sessions_.push_back(session);
    return session;
  }

  void setDevices(std::vector<CaptureDevice> devices) {
    std::lock_guard lock(mutex_);
    devices_ = std::move(devices);
  }
  void setDefault(std::optional<CaptureDevice> device) {
    std::lock_guard lock(mutex_);
    default_ = std::move(device);
  }
  void setInternalMicrophone(std::optional<std::string> id) {
    std::lock_guard lock(mutex_);
    internal_ = std::move(id);
  }
  void setLidClosed(bool closed) { lidClosed_ = closed; }
  void setAuthorization(AVFoundation::AVAuthorizationStatus status) { authorization_ = status; }
  void setRefusals(bool input, bool addInput, bool addOutput) {
    refuseInput_ = input;
    refuseAddInput_ = addInput;
    refuseAddOutput_ = addOutput;
  }
  // The system reports a device change to every listener.
  void notifyChange() {
    // The listeners run on a copy with the lock released, since one that reads the device list
    // again would need the same mutex.
    std::vector<std::function<void()>> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners = listeners_;
    }
    for (auto& listener : listeners) listener();
  }
  std::shared_ptr<ScriptedCaptureSession> session(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return index < sessions_.size() ? sessions_[index] : nullptr;
  }
  std::size_t sessionCount() const {
    std::lock_guard lock(mutex_);
    return sessions_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<CaptureDevice> devices_;
  std::optional<CaptureDevice> default_;
  std::optional<std::string> internal_;
  std::atomic<bool> lidClosed_{false};
  // Permission is granted unless a test sets another status.
  std::atomic<AVFoundation::AVAuthorizationStatus> authorization_{AVFoundation::AVAuthorizationStatusAuthorized};
  std::atomic<bool> refuseInput_{false};
  std::atomic<bool> refuseAddInput_{false};
  std::atomic<bool> refuseAddOutput_{false};
  std::vector<std::function<void()>> listeners_;
  std::vector<std::shared_ptr<ScriptedCaptureSession>> sessions_;
};

// The start sound: plays for `duration` of the manual clock_, or fails.
class ScriptedSoundPlayer final : public DictationSoundPlayer {
 public:
  // The parameter hides the member of the same name: the name outside the parentheses is the
  // member, the one inside is the parameter.
  explicit ScriptedSoundPlayer(std::shared_ptr<ManualClock> clock_) : clock_(std::move(clock_)) {}
  std::atomic<bool> fails{false};
  Duration duration = std::chrono::seconds(1);
  std::atomic<int> plays{0};

  // With `hold`, the play waits until `release()`, as a hop to a busy main
  // actor would.
  std::atomic<bool> hold{false};
  // Works whichever side comes first. If a play is parked, it is resumed; if not, released_ is
  // remembered and a later held play passes straight through. released_ is not cleared again, so
  // after such an early release every later held play passes too.
  void release() {
    std::unique_lock lock(mutex_);
    if (!held_) {
      released_ = true;
      return;
    }
    auto held = std::move(*held_);
    held_.reset();
    lock.unlock();
    held.resume();
  }

  Async<std::shared_ptr<const AppKit::NSSound>> playStartSound() override {
    if (fails) throw Foundation::NSError("TolvaneDesktopApp.CustomSoundPlayer.MissingResourceError", 0);
    // Counted after the failure check and before the hold: a failed play is not counted, while a
    // parked one already is, so a test can watch plays to see that the play has begun.
    ++plays;
    if (hold) {
      auto body = [this](Continuation<void> continuation) {
        std::unique_lock lock(mutex_);
        if (released_) {
          lock.unlock();
          continuation.resume();
          return;
        }
        held_ = std::move(continuation);
      };
      co_await withCheckedContinuation<void>("ScriptedSoundPlayer.play", std::move(body));
    }
    // The end is measured from the moment the hold is over. With a play requested at 0 s, released
    // at 3 s and lasting 1 s, the sound ends at 4 s.
    endsAt_ = clock_->now() + duration;
    co_return std::make_shared<const AppKit::NSSound>(std::string("modern-start"), std::nullopt,
                                                      std::vector<std::uint8_t>{});
  }
  Async<void> waitUntilFinished(std::shared_ptr<const AppKit::NSSound> /*sound*/) override {
    co_await clock_->sleep(endsAt_);
  }

 private:
  std::shared_ptr<ManualClock> clock_;
  // One end time serves the whole player, so a second play moves it for anyone who starts waiting
  // after that.
  ClockInstant endsAt_;
  std::mutex mutex_;
  std::optional<Continuation<void>> held_;
  bool released_ = false;
};

// The upload endpoint: records every request and answers from its script
// (a status and a body, or a transport error), then 200 {"text":"ok"}.
class ScriptedUploadService final : public URLDataSession {
 public:
  // An error takes precedence over status and body. With http false the status code of the
  // response is left untouched.
  struct Reply {
    int status = 200;
    std::string body;
    Foundation::AnyError error;
    bool http = true;
  };
  // Replaces whatever replies were still unused; it does not add to them.
  void script(std::vector<Reply> replies) {
    std::lock_guard lock(mutex_);
    replies_ = std::deque<Reply>(replies.begin(), replies.end());
  }
  std::vector<Foundation::URLRequest> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  Async<URLDataTaskResult> data(Foundation::URLRequest request) override {
    Reply reply{200, R"({"text":"ok"})", nullptr, true};
    {
      std::lock_guard lock(mutex_);
      // Recorded before the scripted error is raised, so requests() includes failed attempts and
      // can be used to count retries.
      requests_.push_back(request);
      if (!replies_.empty()) {
        reply = replies_.front();
        replies_.pop_front();
      }
    }
    if (reply.error) reply.error->raise();
    URLDataTaskResult result;
    result.body = Foundation::Data::fromString(reply.body);
    result.response.url = request.url;
    if (reply.http) result.response.statusCode = reply.status;
    co_return result;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Reply> replies_;
  std::vector<Foundation::URLRequest> requests_;
};

// Returned for every boundary the manager asks for, so text that contains one is the same on each
// run.
inline constexpr const char* kFixedBoundary = "2F8C1E9A-4B3D-4C6E-9F10-123456789ABC";

// Builds a 16 kHz mono int16 sample buffer of `samples`.
inline CoreMedia::CMSampleBuffer dictationFormatBuffer(const std::vector<std::int16_t>& samples) {
  // The sizes must agree with each other: one channel of 16 bits makes a frame of 2 bytes, and a
  // packet holds one frame. A buffer of 64 samples therefore has 128 bytes and 64 frames.
  CoreMedia::AudioStreamBasicDescription d;
  d.mSampleRate = 16000;
  d.mFormatID = CoreMedia::kAudioFormatLinearPCM;
  d.mFormatFlags = CoreMedia::kAudioFormatFlagIsSignedInteger | CoreMedia::kAudioFormatFlagIsPacked;
  d.mBytesPerPacket = 2;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = 2;
  d.mChannelsPerFrame = 1;
  d.mBitsPerChannel = 16;
  std::vector<std::uint8_t> bytes(samples.size() * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through the unsigned type keeps sign bits out of the shift. The low byte comes first:
    // 10 becomes 0A 00, and -2 becomes FE FF.
    const auto value = static_cast<std::uint16_t>(samples[i]);
    bytes[2 * i] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[2 * i + 1] = static_cast<std::uint8_t>(value >> 8);
  }
  return CoreMedia::CMSampleBuffer{CoreMedia::CMFormatDescription{d}, std::move(bytes),
                                   static_cast<std::int64_t>(samples.size())};
}

inline const CaptureDevice kBuiltIn{"BuiltInMicrophoneDevice", "MacBook Pro Microphone", true};
inline const CaptureDevice kUSB{"USBMicrophone-42", "USB Microphone", true};

// The manager over the scripted world, with a private defaults suite and
// the manual clock.
class DictationTest : public ::testing::Test {
 protected:
  DictationTest() {
    // Numbers the suites within the process, so settings saved by one test do not show up in the
    // next one.
    static std::atomic<int> suiteNumber{0};
    defaults_ =
        Foundation::NSUserDefaults::suite("com.tolvane.dictation-tests", "suite-" + std::to_string(++suiteNumber));
    // The devices are set before the manager is made because its first refresh starts from there.
    capture_->setDevices({kBuiltIn, kUSB});
    capture_->setDefault(kBuiltIn);
    manager_ = DictationManager::make(environment());
    // The first refresh runs in a task of its own: let it end before the
    // test looks.
    auto m = manager_;
    (void)runBlocking([m] { return m->observe(); });
  }
  ~DictationTest() override {
    if (manager_) {
      // Ends whatever the test left running, so that no task outlives it.
      (void)runBlocking([this] { return manager_->stop(std::nullopt, std::nullopt, true); });
    }
  }

  DictationEnvironment environment() {
    DictationEnvironment e;
    // Names under .invalid are reserved and do not resolve, so a request that slipped past the
    // scripted sessions would fail instead of reaching a host.
    e.service.productionBaseURL = "https://dictation.tolvane.invalid";
    e.service.stagingBaseURL = "https://dictation-staging.tolvane.invalid";
    e.service.defaults = Defaults(defaults_);
    e.clock = clock_;
    // Read anew on each call, so setDate() and advanceDate() also reach a running manager. This
    // date and clock_ are separate: moving one leaves the other where it was.
    e.now = [this] {
      std::lock_guard lock(dateMutex_);
      return date_;
    };
    e.makeURLSession = service_.factory();
    e.capture = capture_;
    e.sounds = sounds_;
    e.log = log_;
    e.defaults = defaults_;
    e.sendInputDevicesChanged = [this]() -> Async<void> {
      ++devicesChangedNotifications_;
      co_return;
    };
    e.userAgent = "Tolvane/1.2.3.4 (x-macOS Version 26.0.0)";
    e.sharedURLSession = uploads_;
    e.makeBoundary = [] { return std::string(kFixedBoundary); };
    return e;
  }

  const std::shared_ptr<DictationManager>& manager() const { return manager_; }

  void setDate(double secondsSinceReference) {
    std::lock_guard lock(dateMutex_);
    date_ = Foundation::Date::fromTimeIntervalSinceReferenceDate(secondsSinceReference);
  }
  void advanceDate(double seconds) {
    std::lock_guard lock(dateMutex_);
    date_ = date_.addingTimeInterval(seconds);
  }

  DictationStartRequest demoRequest() {
    DictationStartRequest request;
    request.accessToken = "demo";
    request.host = DictationHost::custom;
    return request;
  }

  void start(DictationStartRequest request) {
    runBlocking([this, request]() { return manager()->start(request); });
  }
  DictationManager::Observation observe() {
    return runBlocking([this] { return manager()->observe(); });
  }
  // Starts a stop in a task of its own (it may wait on the clock_).
  Task<DictationStopResult> startStop(std::optional<std::string> systemPrompt = std::nullopt,
                                      std::optional<std::string> userPrompt = std::nullopt, bool retryOnly = false) {
    // The task goes on after this function returns, so the lambda holds its own copies of the
    // manager pointer and the prompts.
    auto m = manager();
    return startTask(
        [m, systemPrompt, userPrompt, retryOnly]() { return m->stop(systemPrompt, userPrompt, retryOnly); });
  }
  // Blocks the test until the stop is done. A stop that has to wait on clock_ needs startStop()
  // instead, so that the test can move the clock meanwhile.
  DictationStopResult stopNow() { return waitForValue(startStop()); }

  // Feeds one chunk with levels through the manager's intake.
  void feed(std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> levels = std::nullopt) {
    // Goes around the capture session: no sample buffer is converted, and the manager gets exactly
    // the bytes and levels given here.
    runBlocking([this, chunk, levels]() { return manager()->processCapturedAudio(chunk, levels); });
  }
  // Four loud chunks: speech is detected.
  void speak() {
    for (int i = 0; i < 4; ++i) feed(std::vector<std::uint8_t>(64, 1), std::vector<double>{0.9, 0.6, 0.3});
  }
  // The service acknowledges the session on the first task.
  void sessionStarted(std::size_t task = 0) {
    service_.task(task)->deliver(R"({"type":"session_started"})");
    // deliver() only hands the frame over, so the manager's state is polled until the frame has
    // taken effect. The task at this index must have been made before the call.
    ASSERT_TRUE(waitUntil([this] { return observe().isSessionStarted; }));
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  std::shared_ptr<RecordingDictationLog> log_ = std::make_shared<RecordingDictationLog>();
  std::shared_ptr<ScriptedCaptureSystem> capture_ = std::make_shared<ScriptedCaptureSystem>();
  // Built from clock_, so it has to stay declared below it: members are initialized in declaration
  // order.
  std::shared_ptr<ScriptedSoundPlayer> sounds_ = std::make_shared<ScriptedSoundPlayer>(clock_);
  ScriptedDictationService service_;
  std::shared_ptr<ScriptedUploadService> uploads_ = std::make_shared<ScriptedUploadService>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
  std::atomic<int> devicesChangedNotifications_{0};

 private:
  std::shared_ptr<DictationManager> manager_;
  std::mutex dateMutex_;
  Foundation::Date date_ = Foundation::Date::fromTimeIntervalSinceReferenceDate(800000000);
};

}  // namespace tolvane::testing::dictation
