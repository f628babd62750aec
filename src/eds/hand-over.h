// The hand-over of fetched batches from the fetching threads to the one
// that reads them. Plain C++: no GLib here.
#ifndef TAMSA_EDS_HAND_OVER_H_
#define TAMSA_EDS_HAND_OVER_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "src/store/bound.h"

namespace tamsa::eds {

// Values handed from the threads that make them to the one thread that
// takes them, bounded by the items they hold: a maker that is ahead waits
// for room, so that what waits for the taker never grows past the bound
// by more than one value. A maker's failure reaches the taker before what
// still waits; calling the hand-over off frees every maker that waits.
template <typename T>
class HandOver {
 public:
  // No value is added while the waiting ones hold `capacity` items or more.
  explicit HandOver(size_t capacity) : capacity_(capacity) {}

  // Adds `value`, which holds `items` items, once there is room; false, and
  // nothing added, once the hand-over is called off.
  bool put(T value, size_t items) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_items_ < capacity_ || called_off_; });
    if (called_off_) return false;
    waiting_items_ += items;
    waiting_.emplace_back(std::move(value), items);
    changed_.notify_all();
    return true;
  }

  // The value that has waited longest, if any; never waits itself.
  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    std::optional<T> value(std::move(waiting_.front().first));
    waiting_items_ -= waiting_.front().second;
    waiting_.pop_front();
    changed_.notify_all();
    return value;
  }

  // Waits until a value waits or a maker has failed: false when `bound`
  // is spent first.
  bool wait(Bound& bound) {
    std::unique_lock lock(mutex_);
    return bound.wait(changed_, lock, [this] { return !waiting_.empty() || failure_; });
  }

  // A maker's failure; the first one is kept.
  void fail(std::string why) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::move(why);
    changed_.notify_all();
  }
  std::optional<std::string> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }

  // Frees the makers that wait for room, and turns every later value away.
  void call_off() {
    std::lock_guard lock(mutex_);
    called_off_ = true;
    changed_.notify_all();
  }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::pair<T, size_t>> waiting_;
  size_t waiting_items_ = 0;
  bool called_off_ = false;
  std::optional<std::string> failure_;
};

}  // namespace tamsa::eds

#endif  // TAMSA_EDS_HAND_OVER_H_
