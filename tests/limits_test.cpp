// The whole tool where the system gives it less than it would like: an
// address-space limit, hundreds of calendars, a calendar file it may not
// read, a stop while it waits.
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// `count` calendars of one event each, the first being Personal, and the
// document they make.
std::string seed_calendars(Session& session, int count) {
  std::vector<Block> blocks;
  for (int n = 0; n < count; ++n) {
    // Appended, not prepended: g++ 12 at -O3 takes "c" + a temporary for an
    // overlapping copy.
    std::string id = "c";
    id += std::to_string(n);
    const std::string date = day(1 + n % 80);
    const std::string calendar =
        ics({vevent({"UID:" + id, "SUMMARY:" + id, "DTSTART:" + date + "T100000Z",
                     "DTEND:" + date + "T110000Z"})});
    if (n == 0)
      session.system_calendar(calendar);
    else
      session.calendar(id, calendar);
    blocks.push_back(timed(id, id, epoch(date, 10, 0, "UTC"), epoch(date, 11, 0, "UTC")));
  }
  return document_of(blocks);
}

TEST(Export, ReadsThirtyCalendarsUnderAnAddressSpaceLimit) {
#ifdef TAMSA_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory needs terabytes of address space";
#endif
  Session session;
  const std::string expected = seed_calendars(session, 30);
  Session::Conditions conditions;
  conditions.address_space_kib = 1048576;
  const Outcome outcome = session.run(TAMSA, conditions);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected);
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, ReadsWithAsFewThreadsAsItIsGiven) {
#ifdef TAMSA_SANITIZED
  GTEST_SKIP() << "the sanitizers' runtime must be the first library loaded";
#endif
  // Six calendars, one of them crowded enough to be streamed whole, and
  // the calendars' threads refused: from the fetching threads alone (3)
  // down to none at all, where even the access request and the reading
  // run on the main thread (0).
  Session session;
  seed_calendars(session, 6);
  std::vector<std::vector<std::string>> crowded;
  for (int i = 0; i < 200; ++i) {
    const std::string date = day(1 + i % 80);
    crowded.push_back(vevent({"UID:e" + std::to_string(i), "SUMMARY:e" + std::to_string(i),
                              "DTSTART:" + date + "T080000Z", "DTEND:" + date + "T090000Z"}));
  }
  session.calendar("crowded", ics(crowded));
  const Outcome whole = session.run(TAMSA);
  ASSERT_EQ(whole.status, 0);
  ASSERT_NE(whole.out.find("UID:e199"), std::string::npos);
  for (int granted : {3, 2, 1, 0}) {
    SCOPED_TRACE(granted);
    Session::Conditions conditions;
    conditions.preload = REFUSE_THREADS;
    conditions.environment = {"THREADS_GRANTED=" + std::to_string(granted)};
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, whole.out);
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Export, ReadsFiveHundredCalendarsRunAfterRun) {
#ifdef TAMSA_SANITIZED
  // Sanitized, each run took 43 s here: past the read bound.
  GTEST_SKIP() << "timed in the plain build";
#endif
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

TEST(Export, LeavesACalendarFileItCannotReadUnopened) {
  // As an unprivileged user: root reads any file, and runs the tool as
  // nobody; anyone else runs it as themselves.
  const bool root = ::geteuid() == 0;
  const std::string user = root ? "nobody" : "";
  struct Case {
    const char* name;
    const char* uid;
    const char* custom;  // a file of the source's own choosing, or none
    fs::perms mode;
    const char* owner;  // an account other than the user's, or none
  };
  const Case cases[] = {
      {"Personal, mode 000", "system", nullptr, fs::perms::none, nullptr},
      {"another calendar, mode 000", "work", nullptr, fs::perms::none, nullptr},
      {"another calendar, another owner's", "work", nullptr, fs::perms::owner_read, "daemon"},
      {"a file of the source's choosing, mode 000", "work", "elsewhere.ics", fs::perms::none,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only root can give a file away.
    if (c.owner && !root) continue;
    Session session;
    if (const std::string why = session.closed_to(user); !why.empty()) GTEST_SKIP() << why;
    const std::string date = day(2);
    const std::string calendar =
        ics({vevent({"UID:kept", "SUMMARY:Kept", "DTSTART:" + date + "T100000Z",
                     "DTEND:" + date + "T110000Z"})});
    fs::path file = session.calendar_file(c.uid);
    if (std::string(c.uid) == "system") {
      session.system_calendar(calendar);
    } else {
      session.system_calendar(ics({}));
      session.calendar(c.uid, calendar);
      if (c.custom) {
        fs::remove(file);
        file = file.parent_path().parent_path() / c.custom;
        session.custom_file(c.uid, file);
        std::ofstream(file, std::ios::binary) << calendar;
      }
    }
    fs::permissions(file, c.mode);
    if (c.owner) {
      const passwd* owner = ::getpwnam(c.owner);
      ASSERT_NE(owner, nullptr);
      ASSERT_EQ(::chown(file.c_str(), owner->pw_uid, owner->pw_gid), 0);
    }
    Session::Conditions conditions;
    conditions.user = user;
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(fs::status(file).permissions(), c.mode);
    // The test reads what its user may not, once the mode is checked.
    if (!root) fs::permissions(file, fs::perms::owner_read);
    EXPECT_EQ(slurp(file), calendar);
  }
}

TEST(Export, CountsNoTimeStoppedAgainstTheAccessBound) {
  // Stopped once it waits for a calendar service that never answers, the
  // run resumes into the rest of its five seconds, not straight into a
  // refusal.
  using Steady = std::chrono::steady_clock;
  const auto stop = seconds(6);
  Session session;
  Session::Conditions conditions;
  conditions.bus = Session::Bus::deaf_service;
  conditions.limit = seconds(40);
  Steady::time_point asked{}, stopped{}, resumed{};
  std::vector<pid_t> tool;
  conditions.meanwhile = [&](pid_t group) {
    if (stopped == Steady::time_point{}) {
      // The bus starts the service, which never answers, when the run asks
      // for access.
      const std::vector<pid_t> service = processes(group, "sleep");
      if (service.empty()) return;
      tool = processes(group, "tamsa");
      ASSERT_EQ(tool.size(), 1u);
      ::kill(tool[0], SIGSTOP);
      stopped = Steady::now();
      asked = started(service[0]);
    } else if (resumed == Steady::time_point{} && Steady::now() - stopped >= stop) {
      ::kill(tool[0], SIGCONT);
      resumed = Steady::now();
    }
  };
  const Outcome outcome = session.run(TAMSA, conditions);
  ASSERT_NE(resumed, Steady::time_point{});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  // What the bound had left when the run was stopped, however late a busy
  // machine let the stop come.
  const double left = 5 - seconds_between(asked, stopped);
  const double after = seconds_between(resumed, outcome.ended);
  std::printf("stopped %.2f s into the bound, ended %.2f s after the resumption\n", 5 - left,
              after);
  EXPECT_GT(after, left - 1);
  EXPECT_LT(after, left + 3);
}

}  // namespace
}  // namespace tamsa::testing
