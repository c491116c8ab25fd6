#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace Foundation {

// A notification: its name, the object that sent it (if any) and extra
// information.
class Notification {
 public:
  // A notification name; a text literal is a name.
  struct Name {
    std::string rawValue;
    Name(std::string_view text) : rawValue(text) {}
    Name(const char* text) : rawValue(text) {}
    Name(std::string text) : rawValue(std::move(text)) {}
    bool operator==(const Name&) const = default;
    auto operator<=>(const Name&) const = default;
  };
  using UserInfo = std::map<std::string, std::any>;

  explicit Notification(Name name, UserInfo userInfo = {}) : name_(std::move(name)), userInfo_(std::move(userInfo)) {}
  template <class T>
  Notification(Name name, std::shared_ptr<T> object, UserInfo userInfo = {})
      : name_(std::move(name)), object_(std::move(object)), objectType_(typeid(T)), userInfo_(std::move(userInfo)) {}

  const Name& name() const { return name_; }
  // The sender, untyped (compared by identity).
  const std::shared_ptr<void>& object() const { return object_; }
  // The sender when it was posted as a `T`; nothing otherwise.
  template <class T>
  std::shared_ptr<T> objectAs() const {
    if (!object_ || objectType_ != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(object_);
  }
  const UserInfo& userInfo() const { return userInfo_; }

 private:
  Name name_;
  std::shared_ptr<void> object_;
  std::type_index objectType_ = typeid(void);
  UserInfo userInfo_;
};

// The in-process notification centre. Observers register a block for a
// name (or every name) and, optionally, one sender; a post calls every
// matching block synchronously on the posting thread, in registration
// order, outside the centre's lock (blocks may post, register and remove).
// Any thread may register, remove and post. A block removed while a post on
// another thread has already picked it may still run once for that post.
// The centre holds sender filters weakly: a sender that is gone matches
// nothing. Centres are owned by `std::shared_ptr`.
class NotificationCenter {
 public:
  // What registering returns: removing the registration needs it.
  class ObserverToken {
   public:
    bool operator==(const ObserverToken&) const = default;

   private:
    friend class NotificationCenter;
    explicit ObserverToken(std::uint64_t id) : id_(id) {}
    std::uint64_t id_ = 0;
  };
  using Block = std::function<void(const Notification&)>;

  // The process's default centre (never destroyed).
  static const std::shared_ptr<NotificationCenter>& defaultCenter();

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  // Registers `block` for notifications named `name` (every name when
  // empty) from `object` (every sender when null). There is no operation
  // queue here: blocks always run on the posting thread.
  ObserverToken addObserver(std::optional<Notification::Name> name, const std::shared_ptr<const void>& object,
                            Block block);

  // Removes a registration; an unknown or removed token does nothing.
  void removeObserver(const ObserverToken& token);

  void post(const Notification& notification);
  void post(Notification::Name name) { post(Notification(std::move(name))); }
  template <class T>
  void post(Notification::Name name, std::shared_ptr<T> object, Notification::UserInfo userInfo = {}) {
    post(Notification(std::move(name), std::move(object), std::move(userInfo)));
  }

  // The number of registrations (for tests of clean-up).
  std::size_t observerCount() const;

 private:
  struct Registration;

  mutable std::mutex mutex_;
  std::uint64_t nextId_ = 1;
  std::vector<std::shared_ptr<Registration>> registrations_;
};

}  // namespace Foundation
