/*
 * Exercises reading and writing properties by key, the exceptions for misuse, and change
 * notifications, with a small observed object and a recording observer. A write by key looks the
 * key up in the object's table and goes through its setter; the label's setter brackets the
 * assignment with the two change calls, and these lead to the observers' callbacks. The tests read
 * the recordings straight after the write, so they rely on notifications arriving before the
 * setter returns.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSException.hpp"
#include "Foundation/NSObject.hpp"

using namespace Foundation;

namespace {

// A stand-in with a read-write text, a read-write optional number and a
// read-only number, announcing its own changes.
class Lamp : public NSObject {
 public:
  std::string className() const override { return "Lamp"; }

  std::string label() const { return label_; }
  // The assignment has to sit between the two calls: the old value can be read only before it and
  // the new one only after it. With "desk" stored and "porch" passed in, observers can be told of
  // both.
  void setLabel(std::string label) {
    willChangeValueForKey("label");
    label_ = std::move(label);
    didChangeValueForKey("label");
  }
  std::optional<long> level() const { return level_; }
  // Writes without the announcing pair that setLabel has; the observers in these tests watch the
  // label alone.
  void setLevel(std::optional<long> level) { level_ = level; }
  long watts() const { return 40; }

 protected:
  const KeyValueCodingTable& keyValueCodingTable() const override {
    // Built on the first call and shared by all lamps. That works because it holds member pointers
    // and no reference to a particular lamp.
    static const KeyValueCodingTable table{
        KeyValueCodingTable::readWrite("label", &Lamp::label, &Lamp::setLabel),
        KeyValueCodingTable::readWrite("level", &Lamp::level, &Lamp::setLevel),
        KeyValueCodingTable::readOnly("watts", &Lamp::watts),
    };
    return table;
  }

 private:
  std::string label_ = "desk";
  std::optional<long> level_;
};

// Records every notification it receives.
class Recorder : public NSObject {
 public:
  struct Received {
    std::string keyPath;
    NSKeyValueChangeDictionary change;
    void* context;
    // Holding the sender this way keeps it alive as long as the record exists.
    std::shared_ptr<NSObject> object;
  };
  void observeValueForKeyPath(std::optional<std::string_view> keyPath, const std::shared_ptr<NSObject>& object,
                              const NSKeyValueChangeDictionary* change, void* context) override {
    // The dictionary is copied, so a test can inspect it after the callback has returned. An
    // absent key path is recorded as empty text.
    received.push_back({std::string(keyPath.value_or("")), *change, context, object});
  }
  std::vector<Received> received;
};

// Gives nothing both when the key is absent and when its value is not a string, so a comparison
// with expected text fails in either case.
std::optional<std::string> text(const NSKeyValueChangeDictionary& change, std::string_view key) {
  auto entry = change.find(key);
  if (entry == change.end()) return std::nullopt;
  return castValue<std::string>(entry->second);
}

// Returns a copy of the exception so that name and reason can be checked outside the catch block.
// A body that raises nothing fails the test, and the unnamed exception returned then also fails
// the caller's comparison of names. Other exception types pass through.
NSException raised(const std::function<void()>& body) {
  try {
    body();
  } catch (const NSException& exception) {
    return exception;
  }
  ADD_FAILURE() << "nothing was raised";
  return NSException("", std::nullopt);
}

TEST(NSObjectTest, ReadsAndWritesPropertiesByKey) {
  auto lamp = std::make_shared<Lamp>();
  EXPECT_EQ(castValue<std::string>(lamp->valueForKey("label")), "desk");
  EXPECT_EQ(castValue<long>(lamp->valueForKey("watts")), 40);
  // An empty optional reads as nil.
  EXPECT_FALSE(lamp->valueForKey("level").has_value());
  lamp->setValueForKey(std::string("hall"), "label");
  lamp->setValueForKey(3L, "level");
  EXPECT_EQ(lamp->label(), "hall");
  EXPECT_EQ(lamp->level(), 3);
  // An empty value clears an optional property; the same value is refused for the plain text of
  // the label.
  lamp->setValueForKey(std::any(), "level");
  EXPECT_EQ(lamp->level(), std::nullopt);
}

TEST(NSObjectTest, RaisesThePlatformExceptionsForMisuse) {
  auto lamp = std::make_shared<Lamp>();
  auto unknown = raised([&] { lamp->valueForKey("colour"); });
  EXPECT_EQ(unknown.name(), "NSUnknownKeyException");
  EXPECT_NE(unknown.reason()->find("not key value coding-compliant for the key colour."), std::string::npos);
  // A read-only key is reported on writing just like an unknown one, although reading it works.
  EXPECT_EQ(raised([&] { lamp->setValueForKey(5L, "watts"); }).name(), "NSUnknownKeyException");
  EXPECT_EQ(raised([&] { lamp->setValueForKey(5L, "label"); }).name(), "NSInvalidArgumentException");
  EXPECT_EQ(raised([&] { lamp->setValueForKey(std::any(), "label"); }).name(), "NSInvalidArgumentException");
  // The two refused writes above must leave the stored text as it was.
  EXPECT_EQ(lamp->label(), "desk");
  auto recorder = std::make_shared<Recorder>();
  // This recorder was never added, so there is no registration to remove.
  EXPECT_EQ(raised([&] { lamp->removeObserver(*recorder, "label"); }).name(), "NSRangeException");
}

TEST(NSObjectTest, TellsObserversWhatTheyAskedFor) {
  auto lamp = std::make_shared<Lamp>();
  auto onlyNew = std::make_shared<Recorder>();
  auto oldAndInitial = std::make_shared<Recorder>();
  auto prior = std::make_shared<Recorder>();
  // Its address alone matters: the pointer must come back unchanged with the notification, and the
  // number is never read.
  int context = 0;
  lamp->addObserver(onlyNew, "label", NSKeyValueObservingOptionNew, &context);
  lamp->addObserver(oldAndInitial, "label", NSKeyValueObservingOptionOld | NSKeyValueObservingOptionInitial, nullptr);
  lamp->addObserver(prior, "label", NSKeyValueObservingOptionPrior | NSKeyValueObservingOptionOld, nullptr);

  // The initial option tells at once, without values it did not ask for.
  ASSERT_EQ(oldAndInitial->received.size(), 1u);
  EXPECT_EQ(oldAndInitial->received[0].change.size(), 1u);
  EXPECT_TRUE(onlyNew->received.empty());

  lamp->setLabel("porch");
  ASSERT_EQ(onlyNew->received.size(), 1u);
  EXPECT_EQ(onlyNew->received[0].keyPath, "label");
  EXPECT_EQ(text(onlyNew->received[0].change, NSKeyValueChangeNewKey), "porch");
  EXPECT_FALSE(onlyNew->received[0].change.contains(NSKeyValueChangeOldKey));
  EXPECT_EQ(onlyNew->received[0].context, &context);
  EXPECT_EQ(onlyNew->received[0].object, lamp);

  // Index 0 holds the initial notification, so the change to "porch" is at index 1.
  ASSERT_EQ(oldAndInitial->received.size(), 2u);
  EXPECT_EQ(text(oldAndInitial->received[1].change, NSKeyValueChangeOldKey), "desk");
  EXPECT_FALSE(oldAndInitial->received[1].change.contains(NSKeyValueChangeNewKey));

  // Prior: once before the change (old value, marked prior), once after.
  ASSERT_EQ(prior->received.size(), 2u);
  EXPECT_TRUE(prior->received[0].change.contains(NSKeyValueChangeNotificationIsPriorKey));
  EXPECT_EQ(text(prior->received[0].change, NSKeyValueChangeOldKey), "desk");
  EXPECT_FALSE(prior->received[1].change.contains(NSKeyValueChangeNotificationIsPriorKey));
}

TEST(NSObjectTest, RemovedAndReleasedObserversHearNothing) {
  auto lamp = std::make_shared<Lamp>();
  auto removed = std::make_shared<Recorder>();
  auto kept = std::make_shared<Recorder>();
  lamp->addObserver(removed, "label", NSKeyValueObservingOptionNew, nullptr);
  lamp->addObserver(kept, "label", NSKeyValueObservingOptionNew, nullptr);
  {
    // The test's last pointer to this recorder goes at the closing brace, before the label is
    // written. The write must cope with that registration and still reach the one that is kept.
    auto released = std::make_shared<Recorder>();
    lamp->addObserver(released, "label", NSKeyValueObservingOptionNew, nullptr);
  }
  lamp->removeObserver(*removed, "label");
  lamp->setValueForKey(std::string("attic"), "label");
  EXPECT_TRUE(removed->received.empty());
  // A write by key goes through the setter, which announces it once.
  ASSERT_EQ(kept->received.size(), 1u);
  EXPECT_EQ(text(kept->received[0].change, NSKeyValueChangeNewKey), "attic");
}

TEST(NSObjectTest, TypedObservationEndsWithInvalidate) {
  auto lamp = std::make_shared<Lamp>();
  // NOLINTNEXTLINE(readability-identifier-naming): a key path is named as the property it stands for.
  static constexpr KeyPath<Lamp, std::string> label{"label"};
  // Declared before the observation, as the callback captures it and the sender by reference and
  // both must outlive it.
  std::vector<NSKeyValueObservedChange<std::string>> changes;
  std::shared_ptr<Lamp> sender;
  auto observation = observe<Lamp, std::string>(
      lamp, label, NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld,
      [&](const std::shared_ptr<Lamp>& object, const NSKeyValueObservedChange<std::string>& change) {
        sender = object;
        changes.push_back(change);
      });
  lamp->setLabel("cellar");
  // The second write comes after this call, so "garden" must not be added and the list stays at
  // one change.
  observation->invalidate();
  lamp->setLabel("garden");
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].newValue, "cellar");
  EXPECT_EQ(changes[0].oldValue, "desk");
  EXPECT_EQ(changes[0].kind, NSKeyValueChange::setting);
  EXPECT_EQ(sender, lamp);
}

TEST(NSObjectTest, CastValueFollowsTheConditionalCast) {
  EXPECT_EQ(castValue<long>(std::any(5L)), 5);
  // The held type must match exactly: a plain int 5 does not convert to long.
  EXPECT_EQ(castValue<long>(std::any(5)), std::nullopt);
  EXPECT_EQ(castValue<long>(std::any()), std::nullopt);
  // Two levels of optional tell success from failure. An empty value casts to an optional type
  // successfully, giving a filled outer optional with an empty inner one, which is what
  // std::in_place builds here. The text "5" below is a failed cast, so there the outer optional
  // itself is empty.
  EXPECT_EQ(castValue<std::optional<long>>(std::any()), std::optional<std::optional<long>>(std::in_place));
  EXPECT_EQ(castValue<std::optional<long>>(std::any(5L)), std::optional<std::optional<long>>(5L));
  EXPECT_EQ(castValue<std::optional<long>>(std::any(std::string("5"))), std::nullopt);
}

}  // namespace
