// What the Linux stores share of the store boundary: one kind of access
// request whatever the system's version, answered on a thread of the
// store's own (by the caller, without a thread to be had), and the window
// query as it is given.
#ifndef TAMSA_STORE_LINUX_STORE_H_
#define TAMSA_STORE_LINUX_STORE_H_

#include <exception>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "src/store/store.h"

namespace tamsa {

class LinuxStore : public Store {
 public:
  ~LinuxStore() override { finish_answering(); }

  bool operating_system_at_least(int, int, int) const override { return true; }

  void request_full_access_to_events(AccessHandler completion) override {
    request(std::move(completion));
  }
  void request_access(EntityType, AccessHandler completion) override {
    request(std::move(completion));
  }

  EventQuery predicate_for_events(Instant start, Instant end) override {
    return EventQuery{start, end};
  }

 protected:
  // Asks the service for access, on the answering thread: whether it is
  // granted, and why not. Throws when memory runs out on the way.
  virtual bool connect(std::optional<std::string>& error) = 0;

  // For the destructor of a store whose members the answer sets: they must
  // outlive the answering thread.
  void finish_answering() {
    if (answerer_.joinable()) answerer_.join();
  }

 private:
  void request(AccessHandler completion) {
    finish_answering();
    auto answer = [this, completion = std::move(completion)] {
      bool granted = false;
      std::optional<std::string> error;
      try {
        granted = connect(error);
      } catch (...) {
        // Out of memory on the way: access could not be had.
        granted = false;
        error.reset();
      }
      completion(granted, error);
    };
    try {
      answerer_ = std::thread(answer);
    } catch (const std::exception&) {
      answer();
    }
  }

  std::thread answerer_;
};

}  // namespace tamsa

#endif  // TAMSA_STORE_LINUX_STORE_H_
