// The whole tool and what it hands its caller: the document reaches any
// reader whole, however slowly it reads and whatever the descriptor it was
// given; standard error stays empty whatever the libraries say or however
// the run ends; a clock far ahead gives the document of its own window or
// an honest status.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

// The kernel's name for where a process waits, empty when it cannot be read
// (the process may have ended meanwhile, which the stream reports by
// throwing).
std::string waiting_in(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  try {
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } catch (const std::ios_base::failure&) {
    return "";
  }
}

TEST(Export, LeavesTheHomeFolderAsItWas) {
  struct Case {
    const char* name;
    Session::Bus bus;
    int status;
  };
  const Case cases[] = {
      {"a refused run", Session::Bus::none, 1},
      {"a granted run", Session::Bus::private_session, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.system_calendar(ics(
        {vevent({"UID:one", "DTSTART:" + day(2) + "T100000Z", "DTEND:" + day(2) + "T110000Z"})}));
    Session::Conditions conditions;
    conditions.bus = c.bus;
    // As from cron or ssh, where GLib would fall back on folders of the home.
    conditions.unset = {"GSETTINGS_BACKEND", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"};
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, c.status);
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(session.home()))
      written.push_back(entry.path().lexically_relative(session.home()).string());
    EXPECT_EQ(written, std::vector<std::string>{});
  }
}

TEST(Export, WritesTheWholeDocumentIntoASlowPipe) {
  // Six titles of half a megabyte, each its own text, so that a piece of
  // the document written twice or skipped cannot go unseen.
  std::vector<std::vector<std::string>> events;
  std::vector<Block> blocks;
  for (int i = 0; i < 6; ++i) {
    std::string title;
    for (int n = 0; title.size() < 500000; ++n)
      title += std::to_string(i) + "-" + std::to_string(n) + ".";
    const std::string uid = "big" + std::to_string(i);
    const std::string date = day(2 + i);
    events.push_back(vevent({"UID:" + uid, "SUMMARY:" + title, "DTSTART:" + date + "T100000Z",
                             "DTEND:" + date + "T110000Z"}));
    blocks.push_back(timed(uid, title, epoch(date, 10, 0, "UTC"), epoch(date, 11, 0, "UTC")));
  }
  Session session;
  session.system_calendar(ics(events));
  const std::string expected = document_of(blocks);

  const struct {
    const char* name;
    Session::Output output;
    bool stopped;  // stopped and continued whenever it waits in its write
  } cases[] = {
      {"a non-blocking pipe", Session::Output::nonblocking_pipe, false},
      {"a blocking pipe, the writer stopped and continued", Session::Output::slow_pipe, true},
  };
  std::vector<std::chrono::duration<double>> cpu;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session::Conditions conditions;
    conditions.output = c.output;
    conditions.measure = true;
    // A stop interrupts a write blocked on a full pipe, which then returns
    // what it wrote so far: the writer must carry on from there.
    pid_t held = 0;
    int stops = 0;
    conditions.meanwhile = [&](pid_t group) {
      if (!c.stopped) return;
      if (held != 0) {
        ::kill(held, SIGCONT);
        held = 0;
        return;
      }
      for (pid_t pid : processes(group, "tamsa"))
        if (waiting_in(pid).find("pipe_write") != std::string::npos) {
          ::kill(pid, SIGSTOP);
          held = pid;
          ++stops;
        }
    };
    const Outcome outcome = session.run(TAMSA, conditions);
    if (c.stopped) {
      EXPECT_GT(stops, 0) << "the writer was never seen waiting in its write";
    }
    cpu.push_back(outcome.cpu);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out.size(), expected.size());
    EXPECT_TRUE(outcome.out == expected) << "the document differs from the expected one";
    EXPECT_EQ(outcome.err, "");
  }
  // Waiting for the reader costs no processor time however the descriptor
  // came, so both cases cost the same work. A writer that polled without
  // waiting would spend the whole wait (a second or so here) on it.
  EXPECT_LT(cpu[0] - cpu[1], std::chrono::milliseconds(300))
      << cpu[0].count() << " s of processor time into the non-blocking pipe, " << cpu[1].count()
      << " s into the blocking one";
}

TEST(Export, SaysNothingOnStandardError) {
  const struct {
    const char* name;
    std::vector<std::string> environment;
    long address_space_kib;
  } cases[] = {
      {"GLib's debug messages asked for", {"G_MESSAGES_DEBUG=all"}, 0},
      // Each calendar's reader reserves its own heap: a dozen do not fit,
      // and the run ends on whatever fault comes first.
      {"an address space too small for the run", {}, 450000},
  };
  Session session;
  std::vector<Block> blocks;
  for (int i = 0; i < 12; ++i) {
    const std::string uid = "c" + std::to_string(i), date = day(1 + i);
    session.calendar(uid,
                     ics({vevent({"UID:" + uid, "SUMMARY:" + uid, "DTSTART:" + date + "T090000Z",
                                  "DTEND:" + date + "T100000Z"})}));
    blocks.push_back(timed(uid, uid, epoch(date, 9, 0, "UTC"), epoch(date, 10, 0, "UTC")));
  }
  const std::string expected = document_of(blocks);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
#ifdef TAMSA_SANITIZED
    // The sanitizer's shadow memory alone is larger than any such limit.
    if (c.address_space_kib > 0) continue;
#endif
    Session::Conditions conditions;
    conditions.environment = c.environment;
    conditions.address_space_kib = c.address_space_kib;
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.err, "");
    if (c.address_space_kib == 0) {
      EXPECT_EQ(outcome.status, 0);
    }
    // Whatever the end, never part of the calendar as if it were the whole.
    EXPECT_EQ(outcome.out, outcome.status == 0 ? expected : "") << "status " << outcome.status;
  }
}

TEST(Export, KeepsToTheWindowOfAClockFarAhead) {
  const struct {
    const char* now;
    const char* date;  // an event's day, inside the window of that clock
    int status;
  } cases[] = {
      // Past April 2262 a count of nanoseconds since 1970 no longer fits
      // in 64 bits.
      {"@2300-01-01 12:00:00", "23000105", 0},
      // Past 9999 no stamp can be written.
      {"@9999-10-05 12:00:00", "99991010", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    Session session;
    session.system_calendar(
        ics({vevent({"UID:far", "SUMMARY:Far", std::string("DTSTART:") + c.date + "T100000Z",
                     std::string("DTEND:") + c.date + "T110000Z"})}));
    Session::Conditions conditions;
    conditions.now = c.now;
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, c.status == 0
                               ? document_of({timed("far", "Far", epoch(c.date, 10, 0, "UTC"),
                                                    epoch(c.date, 11, 0, "UTC"))})
                               : "");
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace tamsa::testing
