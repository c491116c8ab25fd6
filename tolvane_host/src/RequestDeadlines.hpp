// The time-outs of a coordinator's pending requests, for one timer that is
// armed for the earliest of them. Header-only so that the library's tests
// can use it. Not thread-safe: its owner's lock guards it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tolvane_host {

class RequestDeadlines {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Entry = std::multimap<TimePoint, std::int64_t>::iterator;

  // Records request `id`'s deadline. Returns its entry, and whether the
  // timer must be armed anew: the deadline comes before the one the timer is
  // armed (or about to be armed) for.
  std::pair<Entry, bool> add(TimePoint deadline, std::int64_t id) {
    auto entry = deadlines_.emplace(deadline, id);
    bool earlier = deadline < armedFor_;
    if (earlier) armedFor_ = deadline;
    return {entry, earlier};
  }

  // Forgets a request answered (or dropped) before its deadline. The timer
  // stays as it is; when it goes off, it finds nothing due and is armed for
  // the next deadline.
  void remove(Entry entry) { deadlines_.erase(entry); }

  // Removes the requests whose deadline has come by `now` and returns them,
  // earliest first.
  std::vector<std::int64_t> takeDue(TimePoint now) {
    std::vector<std::int64_t> due;
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      due.push_back(deadlines_.begin()->second);
      deadlines_.erase(deadlines_.begin());
    }
    return due;
  }

  // Returns the earliest deadline, which the timer is to be armed for, or
  // none when no request waits (the timer is then not armed).
  std::optional<TimePoint> arm() {
    if (deadlines_.empty()) {
      armedFor_ = TimePoint::max();
      return std::nullopt;
    }
    armedFor_ = deadlines_.begin()->first;
    return armedFor_;
  }

  void clear() { deadlines_.clear(); }

 private:
  std::multimap<TimePoint, std::int64_t> deadlines_;
  TimePoint armedFor_ = TimePoint::max();
};

}  // namespace tolvane_host
