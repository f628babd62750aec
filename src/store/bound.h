// The time bounds of the Linux stores, and work that their caller can stop
// waiting for. Plain C++: no GLib here.
#ifndef TAMSA_STORE_BOUND_H_
#define TAMSA_STORE_BOUND_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace tamsa {

using Clock = std::chrono::steady_clock;

// The registry is started by the session bus on demand and answers in well
// under a second; a bus that accepts the connection but never answers must
// not hold the run any longer than this. Both bounds count running time
// alone: a run stopped meanwhile (Ctrl-Z, a debugger) resumes its wait.
constexpr std::chrono::seconds kAccessBound{5};
// The calendars are read from the service's local copies, remote ones too,
// but a remote server that takes the connection and never answers holds
// the reading of its calendar, and a service that stops answering holds
// every one: neither may hold the run forever.
constexpr std::chrono::seconds kReadBound{30};

// Whether a store's service is in the session is a question to the bus,
// answered in well under a second as a rule; a bus busy starting services
// answers late, and a service taken for absent is a calendar left out, or
// the run refused.
constexpr std::chrono::seconds kPresenceBound{3};

// A time bound that counts the time the process runs, not the time it
// spends stopped (Ctrl-Z, a debugger): it is waited in short slices, each
// counted as no more than a little over its length, so that a stop of any
// length counts as one slice.
class Bound {
 public:
  explicit Bound(Clock::duration length) : left_(length) {}

  // Waits on `changed` until `done()` holds, true, or the bound is spent,
  // false. `lock` holds the mutex that `done` reads under.
  template <typename Done>
  bool wait(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, Done done) {
    while (!done()) {
      if (left_ <= Clock::duration::zero()) return false;
      const Clock::duration slice = std::min(left_, kSlice);
      const Clock::time_point start = Clock::now();
      changed.wait_for(lock, slice, done);
      left_ -= std::min(Clock::now() - start, slice + kSlack);
    }
    return true;
  }

 private:
  static constexpr Clock::duration kSlice = std::chrono::milliseconds(100);
  // A busy machine may be late to wake a waiter, by less than this; a
  // smaller slack would stretch the bound on it, slice after slice.
  static constexpr Clock::duration kSlack = std::chrono::milliseconds(250);
  Clock::duration left_;
};

// Starts `work` on a detached thread of its own; false when the system has
// no thread to give (a process limit, or an address-space limit that leaves
// no room for its stack). `work` is then left to its caller.
template <typename Work>
bool start_thread(const Work& work) {
  try {
    std::thread(work).detach();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// Runs `work` on a thread of its own, so that its caller can stop waiting
// for it. Not every libecal call can be cancelled (the registry's start is
// one), and a call that never returns is then left behind on its thread,
// which holds everything the work uses and releases it if it ever ends.
// Without a thread to be had the work runs at once on the calling thread,
// bounded by nothing but the service's own replies: a slower run, not a
// failed one. Work that throws gives no result.
template <typename Result>
class Detached {
 public:
  template <typename Work>
  explicit Detached(Work work) : slot_(std::make_shared<Slot>()) {
    auto job = std::make_shared<std::optional<Work>>(std::move(work));
    const auto body = [slot = slot_, job] {
      std::optional<Result> result;
      try {
        result.emplace((**job)());
      } catch (...) {
      }
      // What the work holds goes before its waiter is woken, which may end
      // the process.
      job->reset();
      std::lock_guard lock(slot->mutex);
      slot->result = std::move(result);
      slot->ended = true;
      slot->done.notify_all();
    };
    if (!start_thread(body)) body();
  }

  // The result, or none when the work has not ended within `bound` or
  // ended in an exception.
  std::optional<Result> wait(Bound& bound) {
    std::unique_lock lock(slot_->mutex);
    bound.wait(slot_->done, lock, [this] { return slot_->ended; });
    std::optional<Result> result = std::move(slot_->result);
    return result;
  }

 private:
  struct Slot {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<Result> result;
  };
  std::shared_ptr<Slot> slot_;
};

}  // namespace tamsa

#endif  // TAMSA_STORE_BOUND_H_
