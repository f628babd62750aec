#include "src/run/run.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "src/base/dates-testing.h"
#include "src/run/run-testing.h"
#include "src/run/state.h"

namespace tamsa {
namespace {

using std::chrono::sys_days;
using namespace std::chrono_literals;

constexpr std::string_view kFrame =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Oskel//Tamsa//FR\r\nEND:VCALENDAR\n";

// Runs the export over a memory store, as a Paris user at a fixed moment.
class RunTest : public CurrentZoneTest {
 protected:
  void SetUp() override {
    use_zone("Europe/Paris");
    set_clock([this] {
      ++clock_reads_;
      handler_had_run_ = store_->handler_thread() != std::thread::id();
      return now_;
    });
  }
  void TearDown() override {
    set_clock(nullptr);
    CurrentZoneTest::TearDown();
  }

  Exported run_with(MemoryStore::Script script, int output = -1) {
    return run_over(std::move(script), &store_, output);
  }

  MemoryStore* store_ = nullptr;
  Instant now_ = sys_days{std::chrono::year{2024} / 10 / 1} + 8h + 123.456ms;
  int clock_reads_ = 0;
  bool handler_had_run_ = false;
};

TEST_F(RunTest, EmptyCalendarGivesTheFrameAlone) {
  for (auto events : {std::optional<std::vector<Event>>{}, std::optional{std::vector<Event>{}}}) {
    const Exported outcome = run_with({.events = events});
    EXPECT_EQ(outcome.status, kExported);
    EXPECT_EQ(outcome.output, kFrame) << "events list present: " << events.has_value();
  }
}

TEST_F(RunTest, RefusalWritesNothingAndStopsAtTheGate) {
  for (auto error : {std::optional<std::string>{}, std::optional<std::string>{"denied"}}) {
    const Exported outcome = run_with({.granted = false, .error = error});
    EXPECT_EQ(outcome.status, kAccessRefused);
    EXPECT_EQ(outcome.output, "");
    EXPECT_EQ(clock_reads_, 0) << "the window was fixed";
    EXPECT_FALSE(store_->predicate()) << "the query was built";
    EXPECT_FALSE(store_->query()) << "the query ran";
  }
}

TEST_F(RunTest, AnswerBeforeTheWaitAndErrorWithGrantDoNotStopTheExport) {
  const MemoryStore::Script cases[] = {
      {.timing = MemoryStore::Timing::before_wait},
      {.error = "ignored", .timing = MemoryStore::Timing::after_wait},
      {.error = "ignored", .timing = MemoryStore::Timing::before_wait},
      // Inside the request, on the run's own thread: the wait that follows
      // must not block.
      {.timing = MemoryStore::Timing::on_the_caller},
  };
  for (const MemoryStore::Script& script : cases) {
    const Exported outcome = run_with(script);
    EXPECT_EQ(outcome.status, kExported);
    EXPECT_EQ(outcome.output, kFrame);
    EXPECT_EQ(store_->handler_thread() == std::this_thread::get_id(),
              script.timing == MemoryStore::Timing::on_the_caller);
  }
}

TEST_F(RunTest, SystemVersionPicksTheOneRequest) {
  struct {
    int major, minor, patch;
    MemoryStore::Request request;
  } const cases[] = {
      {14, 0, 0, MemoryStore::Request::full_access},
      {15, 2, 1, MemoryStore::Request::full_access},
      {13, 9, 9, MemoryStore::Request::entity_type},
      {10, 15, 0, MemoryStore::Request::entity_type},
  };
  for (const auto& c : cases) {
    run_with({.major = c.major, .minor = c.minor, .patch = c.patch});
    EXPECT_EQ(store_->request(), c.request) << c.major << "." << c.minor << "." << c.patch;
    EXPECT_EQ(store_->requests(), 1);
    if (c.request == MemoryStore::Request::entity_type) {
      EXPECT_EQ(store_->entity_type(), EntityType::event);
    }
  }
}

TEST_F(RunTest, WindowStartsWhenAccessIsGrantedAndKeepsWallClockTime) {
  // 10:00 in Paris on 1 October 2024 (summer time) gives 10:00 on
  // 30 December 2024 (winter time): 90 days and one hour later in UTC.
  run_with({});
  EXPECT_EQ(clock_reads_, 1);
  EXPECT_TRUE(handler_had_run_) << "the clock was read before access was granted";
  ASSERT_TRUE(store_->query());
  EXPECT_EQ(store_->query()->start, now_);
  EXPECT_EQ(store_->query()->end, now_ + 90 * 24h + 1h);
  EXPECT_EQ(debut, now_);
}

TEST_F(RunTest, UnreadableCalendarWritesNothing) {
  const Exported outcome = run_with({.query_fails = true});
  EXPECT_EQ(outcome.status, kStoreUnreadable);
  EXPECT_EQ(outcome.output, "");
}

TEST_F(RunTest, FailedWriteIsNeverSuccess) {
  const int full = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(run_with({}, full).status, kOutputFailed);
  ::close(full);

  // A reader that is gone; the binary ignores SIGPIPE the same way.
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[0]);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  EXPECT_EQ(run_with({}, pipe_ends[1]).status, kOutputFailed);
  std::signal(SIGPIPE, previous);
  ::close(pipe_ends[1]);

  // A descriptor far above any the test opens, so none can take its place.
  constexpr int kClosed = 900;
  ASSERT_EQ(::fcntl(kClosed, F_GETFD), -1);
  EXPECT_EQ(run_with({}, kClosed).status, kOutputFailed);
}

}  // namespace
}  // namespace tamsa
