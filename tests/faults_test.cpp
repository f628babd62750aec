// The whole tool when things go wrong around it: the calendar service dies
// or cannot read its file, standard output goes away, a calendar is huge or
// holds what no careful program would write. The run must end, tell by its
// status what happened, and never leave part of a document as if it were
// the whole.
#include <sched.h>
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

// `count` one-hour events spread over the coming weeks: enough for the
// service to take a while to send them.
std::string crowded_calendar(int count) {
  std::vector<std::vector<std::string>> events;
  for (int i = 0; i < count; ++i) {
    const std::string date = day(1 + i % 80);
    events.push_back(vevent({"UID:e" + std::to_string(i), "SUMMARY:Event " + std::to_string(i),
                             "DTSTART:" + date + "T100000Z", "DTEND:" + date + "T110000Z"}));
  }
  return ics(events);
}

TEST(Export, FailsWithoutAWordWhenTheServiceDiesWhileItReads) {
  // The calendar service starts when the run opens the calendars, so once
  // it is there the run is reading; killed at once or a little later, it
  // dies while opening or while sending the items.
  for (const milliseconds after : {milliseconds(0), milliseconds(300)}) {
    SCOPED_TRACE(after.count());
    Session session;
    session.system_calendar(crowded_calendar(20000));
    Session::Conditions conditions;
    Steady::time_point seen{}, killed{};
    conditions.meanwhile = [&](pid_t group) {
      if (killed != Steady::time_point{}) return;
      const std::vector<pid_t> service = processes(group, "evolution-calen");
      if (service.empty()) return;
      if (seen == Steady::time_point{}) seen = Steady::now();
      if (Steady::now() - seen < after) return;
      for (pid_t pid : service) ::kill(pid, SIGKILL);
      killed = Steady::now();
    };
    const Outcome outcome = session.run(TAMSA, conditions);
    ASSERT_NE(killed, Steady::time_point{});
    EXPECT_EQ(outcome.err, "");
    // Within the read bound, whatever the service does: the reading began
    // before the kill.
    EXPECT_LT(seconds_between(killed, outcome.ended), 40);
    // On a loaded machine the kill can come before the run reached the
    // service, which the bus then starts again: the whole calendar is read.
    // Otherwise it is a calendar that could not be read, not a refusal. Never
    // a part of the calendar passed off as the whole.
    if (outcome.status == 0) {
      size_t blocks = 0;
      for (size_t at = outcome.out.find("BEGIN:VEVENT"); at != std::string::npos;
           at = outcome.out.find("BEGIN:VEVENT", at + 1))
        ++blocks;
      EXPECT_EQ(blocks, 20000u);
      EXPECT_TRUE(outcome.out.ends_with("END:VEVENT\r\nEND:VCALENDAR\n"));
    } else {
      EXPECT_EQ(outcome.status, 2);
      EXPECT_EQ(outcome.out, "");
    }
  }
}

// The resident memory of a process in KiB, 0 once it is gone.
long resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

TEST(Export, FailsAtOnceWhenTheServiceDiesWhileItSendsACalendar) {
#ifdef TAMSA_SANITIZED
  // The sanitizers' shadow memory is past the mark before anything is read.
  GTEST_SKIP() << "timed by its memory in the plain build";
#endif
  // A calendar taken whole comes a few dozen items at a time. The service is
  // killed once the run holds part of it, by its memory, which grows by
  // some 60 MiB while these items come: the run must not wait for the end
  // of an answer that will never come.
  Session session;
  session.system_calendar(crowded_calendar(100000));
  Session::Conditions conditions;
  Steady::time_point killed{};
  conditions.meanwhile = [&](pid_t group) {
    if (killed != Steady::time_point{}) return;
    const std::vector<pid_t> tool = processes(group, "tamsa");
    if (tool.empty() || resident_kib(tool.front()) < 48 * 1024) return;
    for (pid_t pid : processes(group, "evolution-calen")) ::kill(pid, SIGKILL);
    killed = Steady::now();
  };
  const Outcome outcome = session.run(TAMSA, conditions);
  ASSERT_NE(killed, Steady::time_point{});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  std::printf("ended %.2f s after the kill, %.2f s after the tool's start\n",
              seconds_between(killed, outcome.ended),
              seconds_between(outcome.began, outcome.ended));
  // Far within the read bound, which a wait for the rest would take.
  EXPECT_LT(seconds_between(killed, outcome.ended), 5);
}

TEST(Export, FailsWithoutAWordOnACalendarFileTheServiceCannotParse) {
  const std::string start = "DTSTART:" + day(2) + "T100000Z\r\n";
  const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"binary bytes", std::string("\x01\x02\x7f garbage \xff\xfe", 15)},
      {"not a calendar", "Dear all,\nthe meeting moves to Friday.\n"},
      {"cut off", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:cut\r\n" + start},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.calendar("work", c.file);
    const Outcome outcome = session.run(TAMSA);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
  }
}

TEST(Export, FailsWithoutAWordWhenStandardOutputGoesAway) {
  // Half a megabyte of title: more than a pipe holds, so the reader that
  // leaves after ten bytes is gone before the document is all written.
  Session session;
  session.system_calendar(
      ics({vevent({"UID:long", "SUMMARY:" + std::string(500000, 'x'),
                   "DTSTART:" + day(2) + "T100000Z", "DTEND:" + day(2) + "T110000Z"})}));
  const struct {
    const char* name;
    Session::Output output;
    const char* taken;
  } cases[] = {
      {"closed", Session::Output::closed, ""},
      {"a pipe whose reader leaves early", Session::Output::early_closed_pipe, "BEGIN:VCAL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session::Conditions conditions;
    conditions.output = c.output;
    const Outcome outcome = session.run(TAMSA, conditions);
    EXPECT_EQ(outcome.status, 3);
    EXPECT_EQ(outcome.out, c.taken);
    EXPECT_EQ(outcome.err, "");
  }
}

// This process and all it starts, the calendar service among them, kept to
// two of the cores it may use while it lives. The service sends a calendar
// as fast as its threads run and the client library queues what it has
// parsed with no bound: where the service has more cores to itself than the
// tool's reading, that queue decides the peak, not what the tool holds.
class TwoCores {
 public:
  TwoCores() {
    if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
      if (CPU_ISSET(cpu, &before_)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    pinned_ = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TwoCores() {
    if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
  }
  TwoCores(const TwoCores&) = delete;
  TwoCores& operator=(const TwoCores&) = delete;

 private:
  cpu_set_t before_{};
  bool pinned_ = false;
};

// Runs the tool on a calendar of `seed` and expects `expected`, in memory
// that grows by a few times the document over what an empty calendar takes:
// each occurrence is held once as a record and once as its lines, which is
// room enough, and far below a copy per occurrence of anything larger.
void expect_bounded_memory(const std::vector<std::vector<std::string>>& seed,
                           const std::vector<Block>& expected) {
  const TwoCores cores;
  Session session;
  Session::Conditions conditions;
  conditions.measure = true;
  session.system_calendar(ics({}));
  const long empty_kib = session.run(TAMSA, conditions).peak_kib;
  session.system_calendar(ics(seed));
  const Outcome outcome = session.run(TAMSA, conditions);
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
  const long document_kib = static_cast<long>(outcome.out.size() / 1024);
  EXPECT_LT(outcome.peak_kib - empty_kib, 6 * document_kib)
      << outcome.peak_kib << " KiB at the peak, " << empty_kib << " KiB for an empty calendar, "
      << document_kib << " KiB of document";
}

TEST(Export, WritesAHundredThousandOccurrencesInBoundedMemory) {
#ifdef TAMSA_SANITIZED
  // The sanitizers' allocator keeps freed memory aside, and their unwinder
  // makes this run take minutes: neither time nor memory says anything.
  GTEST_SKIP() << "measured in the plain build";
#endif
  // 1,250 daily series of 80 days from tomorrow, a minute apart: 100,000
  // occurrences, all in the window.
  const int series = 1250, days = 80;
  const std::string rule = "RRULE:FREQ=DAILY;COUNT=" + std::to_string(days);
  const std::int64_t first = epoch(day(1, "UTC"), 0, 0, "UTC");
  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;
  for (int i = 0; i < series; ++i) {
    const std::string uid = std::string("s").append(std::to_string(i));
    const std::int64_t start = first + 60 * i;
    seed.push_back(
        vevent({"UID:" + uid, "SUMMARY:" + uid, "DTSTART:" + stamp_in(start, "UTC") + "Z",
                "DTEND:" + stamp_in(start + 30, "UTC") + "Z", rule}));
    for (std::int64_t k = 0; k < days; ++k)
      expected.push_back(timed(uid, uid, start + 86400 * k, start + 86400 * k + 30, rule));
  }
  expect_bounded_memory(seed, expected);
}

TEST(Export, WritesAHundredThousandSingleEventsInBoundedMemory) {
#ifdef TAMSA_SANITIZED
  GTEST_SKIP() << "measured in the plain build";
#endif
  // 100,000 events of half an hour over the 80 days from tomorrow, a
  // minute apart from 8 o'clock: every one of them in the window, so that
  // the calendar is taken whole.
  const int count = 100000, days = 80;
  const std::int64_t first = epoch(day(1, "UTC"), 8, 0, "UTC");
  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;
  for (int i = 0; i < count; ++i) {
    const std::string uid = std::string("e").append(std::to_string(i));
    const std::int64_t start = first + 86400 * (i % days) + 60 * (i / days);
    seed.push_back(
        vevent({"UID:" + uid, "SUMMARY:" + uid, "DTSTART:" + stamp_in(start, "UTC") + "Z",
                "DTEND:" + stamp_in(start + 1800, "UTC") + "Z"}));
    expected.push_back(timed(uid, uid, start, start + 1800));
  }
  expect_bounded_memory(seed, expected);
}

// An all-day block from `date` to the exclusive `end`, dates in `zone`.
Block all_day(const std::string& uid, const std::string& summary, const std::string& date,
              const std::string& end, const std::string& zone) {
  return {epoch(date, 0, 0, zone),
          epoch(end, 0, 0, zone),
          uid,
          {"BEGIN:VEVENT", "UID:" + uid, "SUMMARY:" + summary, "DTSTART;VALUE=DATE:" + date,
           "DTEND;VALUE=DATE:" + end, "END:VEVENT"}};
}

// A property line folded as calendar files fold long lines.
std::string folded(const std::string& line) {
  std::string text = line.substr(0, 75);
  for (size_t at = 75; at < line.size(); at += 74) text += "\r\n " + line.substr(at, 74);
  return text;
}

TEST(Export, WritesWhatTheStoreMakesOfMalformedItems) {
  // New York is the current zone, so that a time read in it shows.
  const std::string zone = "America/New_York";
  const auto d = [&](int offset) { return day(offset, zone); };
  const auto utc = [](const std::string& date, int hour) { return epoch(date, hour, 0, "UTC"); };
  const std::string megabyte(1 << 20, 'm');
  // The first Friday from two days ahead that is the fifth of its month.
  std::string fifth_friday = d(2);
  while (weekday(fifth_friday) != 6 || std::stoi(fifth_friday.substr(6, 2)) < 29)
    fifth_friday = add_days(fifth_friday, 1);
  std::vector<Block> fifth_fridays;
  for (std::string date = fifth_friday;
       fifth_fridays.size() < 3 && epoch(date, 18, 0, "UTC") < window_end(zone);
       date = add_days(date, 7))
    if (std::stoi(date.substr(6, 2)) >= 29)
      fifth_fridays.push_back(timed("fifth", "Fifth", utc(date, 18), utc(date, 19),
                                    "RRULE:FREQ=MONTHLY;BYDAY=5FR;COUNT=3"));

  const auto times = [](const std::string& date, const std::string& from, const std::string& to) {
    return std::vector<std::string>{"DTSTART:" + date + "T" + from + "Z",
                                    "DTEND:" + date + "T" + to + "Z"};
  };
  const auto with = [](std::vector<std::string> lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  const struct {
    const char* name;
    std::vector<std::string> item;
    std::vector<Block> expected;
  } cases[] = {
      // The store gives such an item as an instant: end at its start.
      {"an end before its start",
       with({"UID:backwards", "SUMMARY:Backwards"}, times(d(3), "100000", "090000")),
       {timed("backwards", "Backwards", utc(d(3), 10), utc(d(3), 10))}},
      // An all-day item lasts at least the day it starts on.
      {"an all-day end on its start day",
       {"UID:no-length", "SUMMARY:No length", "DTSTART;VALUE=DATE:" + d(4),
        "DTEND;VALUE=DATE:" + d(4)},
       {all_day("no-length", "No length", d(4), d(5), zone)}},
      // A zone that neither the calendar nor the zone database knows reads
      // as the current zone, as a floating time does.
      {"an unknown zone",
       {"UID:mars", "SUMMARY:Mars", "DTSTART;TZID=Mars/Olympus:" + d(5) + "T100000",
        "DTEND;TZID=Mars/Olympus:" + d(5) + "T110000"},
       {timed("mars", "Mars", epoch(d(5), 10, 0, zone), epoch(d(5), 11, 0, zone))}},
      // Written whole on one line: the document never folds.
      {"a title of a megabyte",
       with({"UID:huge", folded("SUMMARY:" + megabyte)}, times(d(6), "100000", "110000")),
       {timed("huge", megabyte, utc(d(6), 10), utc(d(6), 11))}},
      // Each byte that is not UTF-8 reads as one replacement character.
      {"invalid UTF-8 in the title",
       with({"UID:bytes", "SUMMARY:Caf\xe9 \xc0\xaf \xed\xa0\x80 \x80!"},
            times(d(7), "100000", "110000")),
       {timed("bytes", "Caf\uFFFD \uFFFD\uFFFD \uFFFD\uFFFD\uFFFD \uFFFD!", utc(d(7), 10),
              utc(d(7), 11))}},
      // Months without a fifth Friday are passed over.
      {"a fifth weekday of the month",
       with({"UID:fifth", "SUMMARY:Fifth", "RRULE:FREQ=MONTHLY;BYDAY=5FR;COUNT=3"},
            times(fifth_friday, "180000", "190000")),
       fifth_fridays},
      // No month has one: the start alone is an occurrence, and the rule
      // is written as it stands.
      {"a sixth weekday of the month",
       with({"UID:sixth", "SUMMARY:Sixth", "RRULE:FREQ=MONTHLY;BYDAY=6MO;COUNT=3"},
            times(d(8), "100000", "110000")),
       {timed("sixth", "Sixth", utc(d(8), 10), utc(d(8), 11),
              "RRULE:FREQ=MONTHLY;BYDAY=6MO;COUNT=3")}},
      // The start is always the first occurrence; a rule of none is no
      // rule at all, so the item stands alone.
      {"a count of zero",
       with({"UID:zero", "SUMMARY:Zero", "RRULE:FREQ=DAILY;COUNT=0"},
            times(d(9), "100000", "110000")),
       {timed("zero", "Zero", utc(d(9), 10), utc(d(9), 11))}},
      // The start is an occurrence however early the rule ends.
      {"an end of the rule before its start",
       with({"UID:over", "SUMMARY:Over", "RRULE:FREQ=DAILY;UNTIL=" + d(-10) + "T100000Z"},
            times(d(10), "100000", "110000")),
       {timed("over", "Over", utc(d(10), 10), utc(d(10), 11),
              "RRULE:FREQ=DAILY;UNTIL=" + d(-10) + "T100000Z")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.system_calendar(ics({vevent(c.item)}));
    const Outcome outcome = session.run(TAMSA, Session::Bus::private_session, zone);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, document_of(c.expected));
    EXPECT_EQ(outcome.err, "");
  }
}

}  // namespace
}  // namespace tamsa::testing
