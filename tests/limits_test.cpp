// The whole tool where the system gives it less than it would like: an
// address-space limit, hundreds of calendars, a calendar file it may not
// read, a stop while it waits.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/session.h"

namespace tamsa::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// `count` calendars of one event each, the first being Personal, and the
// document they make.
std::string seed_calendars(Session& session, int count) {
  std::vector<Block> blocks;
  for (int n = 0; n < count; ++n) {
    const std::string id = "c" + std::to_string(n);
    const std::string date = day(1 + n % 80);
    const std::string calendar = ics({vevent(
        {"UID:" + id, "SUMMARY:" + id, "DTSTART:" + date + "T100000Z", "DTEND:" + date + "T110000Z"})});
    if (n == 0)
      session.system_calendar(calendar);
    else
      session.calendar(id, calendar);
    blocks.push_back(timed(id, id, epoch(date, 10, 0, "UTC"), epoch(date, 11, 0, "UTC")));
  }
  return document_of(blocks);
}

#ifndef TAMSA_SANITIZED
// The sanitizers' shadow memory needs terabytes of address space.
TEST(Export, ReadsThirtyCalendarsUnderAnAddressSpaceLimit) {
  Session session;
  const std::string expected = seed_calendars(session, 30);
  Session::Conditions conditions;
  conditions.address_space_kib = 1048576;
  const Outcome outcome = session.run(TAMSA, conditions);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
}
#endif

TEST(Export, ReadsFiveHundredCalendarsRunAfterRun) {
  Session session;
  const std::string expected = seed_calendars(session, 500);
  Session::Conditions conditions;
  // Past the read bound, so that a run that hits it ends by itself.
  conditions.limit = seconds(60);
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, expected);
    EXPECT_EQ(outcome.err, "");
    std::printf("500 calendars, run %d: %.2f s\n", run, outcome.took.count());
  }
}

}  // namespace
}  // namespace tamsa::testing
