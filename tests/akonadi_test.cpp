// The tool over the KDE store against a throwaway Akonadi: the same
// document as the GNOME store gives for the same calendars, what is not an
// event left out, offline resources read from the server's cache, a
// calendar read whole while its resource synchronises it, a
// server that dies mid-fetch known at once, a resource that cannot give a
// payload the server lacks or dies giving it, and a quick, quiet refusal
// without Akonadi.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/akonadi.h"
#include "tests/fixtures/calendars.h"
#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

const std::string kParis = "Europe/Paris";

#define SKIP_WITHOUT_AKONADI()                                    \
  do {                                                            \
    const std::string missing = akonadi_missing();                \
    if (!missing.empty()) GTEST_SKIP() << "skipped: " << missing; \
  } while (false)

// Series as calendar programs keep them: a weekly meeting with an
// exclusion and a moved occurrence, a daily one ended by COUNT, a monthly
// one by weekday, a birthday; a zone defined by the calendar under a
// database name, and one of a fixed offset under a name of Outlook's; and
// floating times and dates in the current zone.
std::vector<std::vector<std::string>> series_items() {
  const auto d = [](int offset) { return day(offset); };
  const std::string first = d(1);
  return {
      vevent({"UID:weekly", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Paris:" + first + "T100000",
              "DTEND;TZID=Europe/Paris:" + first + "T110000", "RRULE:FREQ=WEEKLY;COUNT=6",
              "EXDATE;TZID=Europe/Paris:" + add_days(first, 14) + "T100000"}),
      vevent({"UID:weekly", "SUMMARY:Weekly moved",
              "RECURRENCE-ID;TZID=Europe/Paris:" + add_days(first, 7) + "T100000",
              "DTSTART;TZID=Europe/Paris:" + add_days(first, 8) + "T150000",
              "DTEND;TZID=Europe/Paris:" + add_days(first, 8) + "T160000"}),
      vevent({"UID:daily", "SUMMARY:Daily", "DTSTART:" + d(2) + "T073000Z",
              "DTEND:" + d(2) + "T080000Z", "RRULE:FREQ=DAILY;COUNT=4"}),
      vevent({"UID:monthly", "SUMMARY:Monthly",
              "DTSTART;TZID=America/New_York:" + d(-40) + "T180000",
              "DTEND;TZID=America/New_York:" + d(-40) + "T190000", "RRULE:FREQ=MONTHLY;BYDAY=2TU"}),
      vevent({"UID:birthday", "SUMMARY:Birthday", "DTSTART;VALUE=DATE:20000101",
              "DTEND;VALUE=DATE:20000102", "RRULE:FREQ=YEARLY"}),
      {"BEGIN:VTIMEZONE", "TZID:Europe/Berlin", "BEGIN:STANDARD", "DTSTART:19701025T030000",
       "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10",
       "END:STANDARD", "BEGIN:DAYLIGHT", "DTSTART:19700329T020000", "TZOFFSETFROM:+0100",
       "TZOFFSETTO:+0200", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
       "END:VTIMEZONE"},
      vevent({"UID:berlin", "SUMMARY:Berlin", "DTSTART;TZID=Europe/Berlin:" + d(6) + "T090000",
              "DTEND;TZID=Europe/Berlin:" + d(6) + "T093000"}),
      // Outlook's name for a zone of one offset that it cannot name.
      {"BEGIN:VTIMEZONE", "TZID:Customized Time Zone", "BEGIN:STANDARD", "DTSTART:16010101T000000",
       "TZOFFSETFROM:+0530", "TZOFFSETTO:+0530", "END:STANDARD", "BEGIN:DAYLIGHT",
       "DTSTART:16010101T000000", "TZOFFSETFROM:+0530", "TZOFFSETTO:+0530", "END:DAYLIGHT",
       "END:VTIMEZONE"},
      vevent({"UID:custom", "SUMMARY:Custom",
              "DTSTART;TZID=Customized Time Zone:" + d(7) + "T100000",
              "DTEND;TZID=Customized Time Zone:" + d(7) + "T110000"}),
      vevent({"UID:floating", "SUMMARY:Floating", "DTSTART:" + d(4) + "T120000",
              "DTEND:" + d(4) + "T130000"}),
      vevent(
          {"UID:days", "SUMMARY:Days", "DTSTART;VALUE=DATE:" + d(9), "DTEND;VALUE=DATE:" + d(11)}),
  };
}

// One event in Paris the day after tomorrow, and the document of it.
struct OneEvent {
  std::string date = day(2);
  std::string calendar =
      ics({vevent({"UID:kept", "SUMMARY:Kept", "DTSTART;TZID=Europe/Paris:" + date + "T100000",
                   "DTEND;TZID=Europe/Paris:" + date + "T110000"})});
  std::string document =
      document_of({timed("kept", "Kept", epoch(date, 10, 0, kParis), epoch(date, 11, 0, kParis))});
};

// What neither store exports: a to-do, a journal, an event with no start.
std::vector<std::vector<std::string>> non_events() {
  const std::string date = day(3);
  return {
      {"BEGIN:VTODO", "UID:todo", "SUMMARY:To do", "DTSTART:" + date + "T090000Z",
       "DUE:" + date + "T100000Z", "END:VTODO"},
      {"BEGIN:VJOURNAL", "UID:journal", "SUMMARY:Journal", "DTSTART;VALUE=DATE:" + date,
       "END:VJOURNAL"},
      vevent({"UID:no-start", "SUMMARY:No start"}),
  };
}

TEST(AkonadiStore, GivesTheDocumentOfTheOtherStore) {
  SKIP_WITHOUT_AKONADI();
  const std::string date = day(5);
  const std::vector<std::string> calendars = {
      ics(mail_program_items()), ics(series_items()), ics(non_events()),
      ics({vevent({"UID:hidden", "DTSTART:" + date + "T100000Z", "DTEND:" + date + "T110000Z"})})};
  // Floating times and dates are read in the current zone.
  const std::vector<std::string> zones = {kParis, "America/New_York"};
  Session session;
  session.system_calendar(calendars[0]);
  session.calendar("series", calendars[1]);
  session.calendar("others", calendars[2]);
  session.calendar("hidden", calendars[3], false);
  std::vector<AkonadiRun> runs;
  for (const std::string& zone : zones) runs.push_back({AKONADI_RUN, zone});
  // The same in Paris with no thread to be had, and then within an
  // address-space limit of 1 GiB; sanitized, neither can be (the sanitizers'
  // runtime must be the first library loaded, and its shadow memory needs
  // terabytes of address space).
  // The tool itself, which reads Akonadi alone where it runs.
  runs.push_back({TAMSA, kParis});
#ifndef TAMSA_SANITIZED
  AkonadiRun threadless{AKONADI_RUN, kParis};
  threadless.before = "export THREADS_GRANTED=0 LD_PRELOAD=" REFUSE_THREADS;
  threadless.after = "unset THREADS_GRANTED LD_PRELOAD";
  AkonadiRun limited{AKONADI_RUN, kParis};
  limited.before = "ulimit -v 1048576";
  runs.push_back(threadless);
  runs.push_back(limited);
#endif
  const std::vector<Outcome> outcomes = run_in_akonadi(calendars, runs, {.disabled = {3}});
  for (size_t i = zones.size(); i < runs.size(); ++i) {
    SCOPED_TRACE(runs[i].program + " " + runs[i].before);
    EXPECT_EQ(outcomes[i].status, 0);
    EXPECT_EQ(outcomes[i].out, outcomes[0].out);
    EXPECT_EQ(outcomes[i].err, "");
  }
  for (size_t i = 0; i < zones.size(); ++i) {
    SCOPED_TRACE(zones[i]);
    const Outcome expected = session.run(TAMSA, Session::Bus::private_session, zones[i]);
    ASSERT_EQ(expected.status, 0);
    // The calendars are there, every kind of item in them.
    for (const char* uid :
         {"UID:weekly", "UID:berlin", "UID:custom", "UID:7kukuqrfedlm2f9t0vs6psfnhc@google.com",
          "SUMMARY:Weekly moved", "UID:days"})
      EXPECT_NE(expected.out.find(uid), std::string::npos) << uid;
    for (const char* uid : {"UID:todo", "UID:journal", "UID:no-start", "UID:hidden",
                            "UID:floating\r\nSUMMARY:Dinner"})
      EXPECT_EQ(expected.out.find(uid), std::string::npos) << uid;
    EXPECT_EQ(outcomes[i].status, 0);
    EXPECT_EQ(outcomes[i].out, expected.out);
    EXPECT_EQ(outcomes[i].err, "");
  }
}

TEST(AkonadiStore, ReadsAnOfflineResourceFromItsOwnServersCopy) {
  SKIP_WITHOUT_AKONADI();
  const OneEvent one;
  // The module finds this session's server, and not one of another
  // instance, which the tool then does not read.
  AkonadiRun found{AKONADI_RUN, kParis, "in-session"};
  AkonadiRun other{AKONADI_RUN, kParis, "in-session"};
  other.before = "export AKONADI_INSTANCE=another";
  AkonadiRun refused{AKONADI_RUN, kParis};
  refused.after = "unset AKONADI_INSTANCE";
  const std::vector<Outcome> outcomes =
      run_in_akonadi({one.calendar}, {{}, found, other, refused}, {.offline = true});
  EXPECT_EQ(outcomes[0].status, 0);
  EXPECT_EQ(outcomes[0].out, one.document);
  EXPECT_EQ(outcomes[0].err, "");
  EXPECT_EQ(outcomes[1].status, 0);
  EXPECT_EQ(outcomes[2].status, 1);
  EXPECT_EQ(outcomes[3].status, 1);
  EXPECT_EQ(outcomes[3].out, "");
  EXPECT_EQ(outcomes[3].err, "");
}

TEST(AkonadiStore, ReadsACalendarBeingSynchronisedAsItsResourceEndsWritingIt) {
  SKIP_WITHOUT_AKONADI();
  // Enough events that the resource takes seconds to write them, so that a
  // run started just after the synchronisation starts meets it.
  const auto calendar = [](bool changed) {
    std::vector<std::vector<std::string>> events;
    for (int i = 0; i < 2000; ++i) {
      if (changed && i == 7) continue;
      const std::string date = day(1 + i % 60), n = std::to_string(i);
      events.push_back(vevent(
          {"UID:e-" + n, "SUMMARY:" + std::string(changed && i == 5 ? "Renamed " : "Event ") + n,
           "DTSTART:" + date + "T100000Z", "DTEND:" + date + "T110000Z"}));
    }
    if (changed)
      events.push_back(vevent({"UID:added", "SUMMARY:Added", "DTSTART:" + day(3) + "T120000Z",
                               "DTEND:" + day(3) + "T130000Z"}));
    return ics(events);
  };
  const std::string resource =
      "resource=org.freedesktop.Akonadi.Resource.akonadi_ical_resource_0"
      "${AKONADI_INSTANCE:+.$AKONADI_INSTANCE}\n";
  // Each synchronisation's end is waited for after the run that meets it,
  // seen by a monitor of the bus that listens before it starts, so that the
  // next run comes after it.
  const std::string watch =
      "dbus-monitor --session \"type='signal',member='synchronized'\" >monitor.log 2>&1 & "
      "monitor=$!\n"
      "for i in $(seq 100); do grep -q NameLost monitor.log && break; sleep 0.05; done\n" +
      resource;
  const std::string awaited =
      "for i in $(seq 600); do grep -q member=synchronized monitor.log && break; sleep 0.1; done\n"
      "kill $monitor";
  // A resynchronisation of the unchanged file, as the resource's interval
  // or a desktop's "Update" asks; then a changed file, as the resource reads
  // a file it watches again.
  AkonadiRun resync;
  resync.before = watch +
                  "dbus-send --session --print-reply --dest=$resource / "
                  "org.freedesktop.Akonadi.Resource.synchronize >/dev/null; sleep 0.2";
  resync.after = awaited;
  AkonadiRun changed;
  changed.before = watch + "cat >calendar-0.ics <<'EOF'\n" + calendar(true) +
                   "EOF\n"
                   "dbus-send --session --print-reply --dest=$resource / "
                   "org.freedesktop.Akonadi.Agent.Control.reconfigure >/dev/null; sleep 0.2";
  changed.after = awaited;
  const std::vector<Outcome> outcomes =
      run_in_akonadi({calendar(false)}, {{}, resync, {}, changed, {}});
  const char* names[] = {"before", "during a resync", "after it", "during a change", "after it"};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(outcomes[i].status, 0);
    EXPECT_EQ(outcomes[i].err, "");
    // The server holds a reading while the resource writes, seconds here:
    // well within the reading's bound, counted from the run's start.
    EXPECT_LT(outcomes[i].took.count(), 25);
  }
  // Never the calendar in part, nor old and new items mixed: the run during
  // the change reads the server's copy before the resource writes, or after
  // (the resource empties its collection and fills it again, which a busy
  // machine's run once met half done).
  EXPECT_EQ(outcomes[1].out, outcomes[0].out);
  EXPECT_EQ(outcomes[2].out, outcomes[0].out);
  EXPECT_TRUE(outcomes[3].out == outcomes[4].out || outcomes[3].out == outcomes[0].out)
      << outcomes[3].out.size() << " bytes, against " << outcomes[0].out.size() << " before and "
      << outcomes[4].out.size() << " after";
  for (const char* line : {"UID:added", "SUMMARY:Renamed 5"})
    EXPECT_NE(outcomes[4].out.find(line), std::string::npos) << line;
  for (const char* line : {"UID:e-7\r", "SUMMARY:Event 5\r"})
    EXPECT_EQ(outcomes[4].out.find(line), std::string::npos) << line;
  EXPECT_EQ(outcomes[0].out.find("UID:added"), std::string::npos);
}

TEST(AkonadiStore, FailsWhenTheServerStopsAnsweringOrDiesMidFetch) {
  SKIP_WITHOUT_AKONADI();
  const std::string calendar =
      ics({vevent({"UID:kept", "DTSTART:" + day(2) + "T100000Z", "DTEND:" + day(2) + "T110000Z"})});
  // Stopped, its name stays on the bus: access is granted, and the reading
  // waits. The server is this session's instance, asked of its bus: other
  // tests' servers, and a desktop's, run on.
  const std::string server =
      "server=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
      "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
      "string:org.freedesktop.Akonadi${AKONADI_INSTANCE:+.$AKONADI_INSTANCE} | "
      "awk '{ print $2 }'); kill -STOP $server\n";
  AkonadiRun stopped;
  stopped.before = server;
  stopped.after = "kill -CONT $server";
  // Killed once the tool's connection waits in the stopped server's
  // listening sockets (their receive queue), so that it dies mid-fetch
  // whatever the machine's speed; without ss, after three seconds.
  AkonadiRun killed;
  killed.before = server +
                  "(for i in $(seq 30); do"
                  "  ss -xlpH 2>/dev/null | grep \"pid=$server,\" | awk '$3 > 0 { q = 1 } END { "
                  "exit !q }' && break;"
                  "  sleep 0.1; done; kill -KILL $server) &";
  killed.after = "wait";
  const std::vector<Outcome> outcomes = run_in_akonadi({calendar}, {stopped, killed});
  struct Expected {
    const char* name;
    double at_least, below;  // seconds
  };
  // A dead server is known at once; one that never answers, at the bound.
  const Expected expected[] = {{"stopped", 29.5, 40}, {"killed", 0, 10}};
  for (size_t i = 0; i < outcomes.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(outcomes[i].status, 2);
    EXPECT_EQ(outcomes[i].out, "");
    EXPECT_EQ(outcomes[i].err, "");
    EXPECT_GE(outcomes[i].took.count(), expected[i].at_least);
    EXPECT_LT(outcomes[i].took.count(), expected[i].below);
  }
}

TEST(AkonadiStore, FailsWhenTheResourceCannotGiveAPayloadTheServerLacksOrDies) {
  SKIP_WITHOUT_AKONADI();
  const OneEvent one;
  // Stopped, the resource holds the server's call for the payloads; it is
  // killed once a monitor of the bus, listening before the run starts, has
  // seen the call, so that it dies while the reading waits on it whatever
  // the machine's speed.
  AkonadiRun killed;
  killed.before =
      "dbus-monitor --session \"type='method_call',member='requestItemDelivery'\" >monitor.log "
      "2>&1 & monitor=$!\n"
      "for i in $(seq 100); do grep -q NameLost monitor.log && break; sleep 0.05; done\n"
      "resource=$(dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
      "/org/freedesktop/DBus org.freedesktop.DBus.GetConnectionUnixProcessID "
      "string:org.freedesktop.Akonadi.Resource.akonadi_ical_resource_0"
      "${AKONADI_INSTANCE:+.$AKONADI_INSTANCE} | awk '{ print $2 }'); kill -STOP $resource\n"
      "(for i in $(seq 200); do grep -q requestItemDelivery monitor.log && break; sleep 0.1; done;"
      " kill -KILL $resource) & killer=$!";
  killed.after = "wait $killer; kill $monitor";
  const struct {
    const char* name;
    AkonadiConditions conditions;
    AkonadiRun run;
    int status;
    std::string out;
  } cases[] = {
      // The resource answers that it gave the payload, and the server sends
      // the item without it.
      {"an item its file does not hold", {.stray = ""}, {}, 2, ""},
      {"the resource killed while the server waits on it", {.uncached = true}, killed, 2, ""},
      // What the resource can give it gives; a payload the server holds
      // that does not parse is left out, as where nothing is asked of it.
      {"a payload that does not parse, beside those the resource gives",
       {.uncached = true, .stray = "not a calendar"},
       {},
       0,
       one.document},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Outcome> outcomes = run_in_akonadi({one.calendar}, {c.run}, c.conditions);
    EXPECT_EQ(outcomes[0].status, c.status);
    EXPECT_EQ(outcomes[0].out, c.out);
    EXPECT_EQ(outcomes[0].err, "");
    // At once, well within the reading's bound.
    EXPECT_LT(outcomes[0].took.count(), 10);
  }
}

TEST(AkonadiStore, IsRefusedQuicklyAndQuietlyWithoutAkonadi) {
  SKIP_WITHOUT_AKONADI();
  const Refusal cases[] = {
      {"no session bus", Session::Bus::none, 2},
      // A bus that could start Akonadi, which the tool leaves alone.
      {"a bus where Akonadi does not run", Session::Bus::private_session, 2},
      {"a bus with no service at all", Session::Bus::without_service, 2},
      // Bounded by the access request's own limit of five seconds.
      {"a bus that never answers", Session::Bus::deaf, 8},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    Session::Conditions conditions;
    conditions.bus = c.bus;
    bool started = false;
    conditions.meanwhile = [&](pid_t group) {
      if (!processes(group, "akonadi").empty()) started = true;
    };
    expect_refused(session.run(AKONADI_RUN, conditions), c.at_most);
    EXPECT_FALSE(started);
  }
}

// The well-known names on the session bus, as dbus-send lists them.
std::vector<std::string> well_known(const std::string& listed) {
  std::vector<std::string> names;
  std::istringstream words(listed);
  for (std::string word; words >> word;)
    if (word.find('.') != std::string::npos && word[0] != ':') names.push_back(word);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AkonadiStore, IsReadAloneWhereItRunsStartingNothingElse) {
  SKIP_WITHOUT_AKONADI();
  const OneEvent one;
  const auto bus = [](const char* method) {
    return AkonadiRun{"dbus-send", kParis,
                      std::string("--session --print-reply=literal --dest=org.freedesktop.DBus "
                                  "/org/freedesktop/DBus org.freedesktop.DBus.") +
                          method};
  };
  AkonadiRun tool{TAMSA, kParis};
#ifndef TAMSA_SANITIZED  // the sanitizers' runtime must be the first library loaded
  tool.before = "export TAMSA_MAPPINGS=\"$PWD/mappings\" LD_PRELOAD=" RECORD_MAPPINGS;
  tool.after = "unset TAMSA_MAPPINGS LD_PRELOAD";
#endif
  const std::vector<Outcome> outcomes =
      run_in_akonadi({one.calendar}, {bus("ListActivatableNames"),
                                      bus("ListNames"),
                                      tool,
                                      {"cat", kParis, "mappings.tamsa"},
                                      {TAMSA_WITH_EDS_ALONE, kParis},
                                      bus("ListNames")});
  // Evolution Data Server could be started on this bus, and is not.
  ASSERT_EQ(outcomes[0].status, 0);
  const std::string registry = "org.gnome.evolution.dataserver.Sources5";
  ASSERT_NE(outcomes[0].out.find(registry), std::string::npos);
  EXPECT_EQ(outcomes[1].out.find("evolution"), std::string::npos);
  EXPECT_EQ(outcomes[2].status, 0);
  EXPECT_EQ(outcomes[2].out, one.document);
  EXPECT_EQ(outcomes[2].err, "");
  // Without its module, Akonadi's calendars are not traded for the other
  // store's: the run is refused, nothing written.
  EXPECT_EQ(outcomes[4].status, 1);
  EXPECT_EQ(outcomes[4].out, "");
  EXPECT_EQ(outcomes[4].err, "");
  EXPECT_EQ(well_known(outcomes[5].out), well_known(outcomes[1].out));
#ifndef TAMSA_SANITIZED
  const std::string& mapped = outcomes[3].out;
  for (const char* library : {"/store-akonadi.so", "/libKF5AkonadiCore.so"})
    EXPECT_NE(mapped.find(library), std::string::npos) << library;
  for (const char* library : {"/store-eds.so", "/libecal-2.0.so", "/libedataserver-1.2.so"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
#endif
}

}  // namespace
}  // namespace tamsa::testing
