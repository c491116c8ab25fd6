#pragma once

#include <any>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Concurrency/ThrowingTaskGroup.hpp"
#include "TolvaneKit/Values/Result.hpp"

namespace tolvane {

// A type-erased task handle object, shared by every copy of an `AnyTask`.
class AnyTaskable {
 public:
  virtual ~AnyTaskable() = default;
  // The identity of the concrete task-handle type.
  virtual std::type_index typeID() const = 0;
  // True for a handle of the same type and the same task.
  virtual bool isEqual(const AnyTaskable& other) const = 0;
  // The hash of the task's identity.
  virtual std::size_t hashValue() const = 0;
  virtual bool isCancelled() const = 0;
  virtual void cancel() = 0;
  // Waits for the task and returns its value type-erased (empty for a task
  // without value), or throws its error.
  virtual Async<std::any> value() const = 0;
};

// The one `AnyTaskable`: holds a task handle; destroying it cancels the
// task (without waiting for it).
template <class T>
class AnyTaskWrapper final : public AnyTaskable {
 public:
  explicit AnyTaskWrapper(Task<T> task) : task_(std::move(task)) {}
  ~AnyTaskWrapper() override { task_.cancel(); }

  const Task<T>& task() const { return task_; }

  std::type_index typeID() const override { return typeid(Task<T>); }
  bool isEqual(const AnyTaskable& other) const override {
    if (other.typeID() != typeID()) return false;
    return static_cast<const AnyTaskWrapper&>(other).task_ == task_;
  }
  std::size_t hashValue() const override { return std::hash<const void*>{}(task_.state().get()); }
  bool isCancelled() const override { return task_.isCancelled(); }
  void cancel() override { task_.cancel(); }
  Async<std::any> value() const override {
    if constexpr (std::is_void_v<T>) {
      co_await task_.value();
      co_return std::any();
    } else {
      co_return std::any(co_await task_.value());
    }
  }

 private:
  Task<T> task_;
};

// A type-erased, copyable, hashable handle of a running task. Copies share
// one wrapper; when the last copy is dropped the task is cancelled. Safe to
// hand between tasks and threads.
class AnyTask {
 public:
  // The outcome of a task: its type-erased value, or its error.
  using Result = tolvane::Result<std::any>;

  // Wraps an existing task (any value type).
  template <class T>
  explicit AnyTask(Task<T> task) : wrapper_(std::make_shared<AnyTaskWrapper<T>>(std::move(task))) {}

  // Starts a task as `startTask` does (inheriting the current priority; on
  // the options' executor, the shared pool by default).
  template <class F>
  static AnyTask start(F operation, TaskOptions options = {}) {
    return AnyTask(startTask(std::move(operation), std::move(options)));
  }
  // Starts a detached, unnamed task.
  template <class F>
  static AnyTask detached(F operation, std::optional<TaskPriority> priority = std::nullopt) {
    return AnyTask(startDetachedTask(std::move(operation), TaskOptions{std::nullopt, priority, {}}));
  }
  // Starts an immediate task (see `startImmediateTask`).
  template <class F>
  static AnyTask immediate(F operation, TaskOptions options = {}) {
    return AnyTask(startImmediateTask(std::move(operation), std::move(options)));
  }
  // Starts an unnamed task on no actor whose body gets a group of children.
  template <class ChildValue, class F>
  static AnyTask group(F body, std::optional<TaskPriority> priority = std::nullopt) {
    return AnyTask(
        startTask([body = std::move(body)]() mutable { return withThrowingTaskGroup<ChildValue>(std::move(body)); },
                  TaskOptions{std::nullopt, priority, {}}));
  }
  // The same as a detached task.
  template <class ChildValue, class F>
  static AnyTask detachedGroup(F body, std::optional<TaskPriority> priority = std::nullopt) {
    return AnyTask(startDetachedTask(
        [body = std::move(body)]() mutable { return withThrowingTaskGroup<ChildValue>(std::move(body)); },
        TaskOptions{std::nullopt, priority, {}}));
  }

  const std::shared_ptr<AnyTaskable>& wrapper() const { return wrapper_; }
  bool isCancelled() const { return wrapper_->isCancelled(); }
  // Requests cancellation; the task decides when it stops.
  void cancel() const { wrapper_->cancel(); }
  Async<std::any> value() const { return wrapper_->value(); }
  // Waits for the task; never throws.
  Async<Result> result() const;

  bool operator==(const AnyTask& other) const { return wrapper_->isEqual(*other.wrapper_); }
  std::size_t hashValue() const { return wrapper_->hashValue(); }

 private:
  std::shared_ptr<AnyTaskable> wrapper_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AnyTask> {
  std::size_t operator()(const tolvane::AnyTask& task) const noexcept { return task.hashValue(); }
};
