// The whole tool against the real calendar service: the document it writes
// for seeded calendars, byte for byte, and how it ends when the service
// cannot be reached or a calendar cannot be read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/calendars.h"
#include "tests/fixtures/eds-session.h"

namespace tamsa::testing {
namespace {

const std::string kParis = "Europe/Paris";

TEST(Export, WritesTheFrameAloneForEmptyCalendars) {
  Session session;
  session.calendar("work", ics({}));
  const Outcome outcome = session.run(TAMSA);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out,
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Oskel//Tamsa//FR\r\nEND:VCALENDAR\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, WritesEachKindOfEventOnce) {
  // The current zone is New York: dates and floating times are read in it,
  // timed events are written in Paris time whatever their zone.
  const std::string zone = "America/New_York";
  const auto d = [&](int offset) { return day(offset, zone); };
  const auto in = [](const std::string& date, int hour, int minute, const std::string& where) {
    return epoch(date, hour, minute, where);
  };
  std::vector<std::vector<std::string>> seed;
  std::vector<Block> expected;
  const auto event = [&](const std::vector<std::string>& properties) {
    seed.push_back(vevent(properties));
  };

  event({"UID:begun", "SUMMARY:Begun before", "DTSTART;TZID=Europe/Paris:" + d(-2) + "T100000",
         "DTEND;TZID=Europe/Paris:" + d(1) + "T100000"});
  expected.push_back(
      timed("begun", "Begun before", in(d(-2), 10, 0, kParis), in(d(1), 10, 0, kParis)));

  event({"UID:tokyo", "SUMMARY:Tokyo", "DTSTART;TZID=Asia/Tokyo:" + d(2) + "T180000",
         "DTEND;TZID=Asia/Tokyo:" + d(2) + "T190000"});
  expected.push_back(
      timed("tokyo", "Tokyo", in(d(2), 18, 0, "Asia/Tokyo"), in(d(2), 19, 0, "Asia/Tokyo")));

  event({"UID:floating", "SUMMARY:Floating", "DTSTART:" + d(3) + "T120000",
         "DTEND:" + d(3) + "T130000"});
  expected.push_back(timed("floating", "Floating", in(d(3), 12, 0, zone), in(d(3), 13, 0, zone)));

  event({"UID:trip", "SUMMARY:Trip", "DTSTART;VALUE=DATE:" + d(4), "DTEND;VALUE=DATE:" + d(7),
         "LOCATION:Lyon"});
  expected.push_back({in(d(4), 0, 0, zone),
                      in(d(7), 0, 0, zone),
                      "trip",
                      {"BEGIN:VEVENT", "UID:trip", "SUMMARY:Trip", "DTSTART;VALUE=DATE:" + d(4),
                       "DTEND;VALUE=DATE:" + d(7), "LOCATION:Lyon", "END:VEVENT"}});

  event({"UID:cancelled", "SUMMARY:Cancelled", "STATUS:CANCELLED", "DTSTART:" + d(5) + "T100000Z",
         "DTEND:" + d(5) + "T110000Z"});

  // Weekly on Mondays and Wednesdays from the first Monday a week ahead;
  // its first Wednesday is excluded.
  std::string monday = d(8);
  while (weekday(monday) != 2) monday = add_days(monday, 1);
  const std::string weekly_rule = "RRULE:FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4";
  event({"UID:weekly", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Paris:" + monday + "T090000",
         "DTEND;TZID=Europe/Paris:" + monday + "T093000", weekly_rule,
         "EXDATE;TZID=Europe/Paris:" + add_days(monday, 2) + "T090000"});
  for (int offset : {0, 7, 9}) {
    const std::string date = add_days(monday, offset);
    expected.push_back(
        timed("weekly", "Weekly", in(date, 9, 0, kParis), in(date, 9, 30, kParis), weekly_rule));
  }

  // Every other month on its last Friday, twice, from the first last
  // Friday of a month two days ahead or later.
  std::string friday = d(2);
  while (weekday(friday) != 6 || add_days(friday, 7).substr(4, 2) == friday.substr(4, 2))
    friday = add_days(friday, 1);
  const std::string monthly_rule = "RRULE:FREQ=MONTHLY;INTERVAL=2;BYDAY=-1FR;COUNT=2";
  event({"UID:monthly", "SUMMARY:Monthly", "DTSTART;TZID=Europe/Paris:" + friday + "T180000",
         "DTEND;TZID=Europe/Paris:" + friday + "T190000", monthly_rule});
  std::string second = add_days(friday, 50);
  while (weekday(second) != 6 || add_days(second, 7).substr(4, 2) == second.substr(4, 2))
    second = add_days(second, 1);
  for (const std::string& date : {friday, second})
    if (in(date, 18, 0, kParis) < window_end(zone))
      expected.push_back(timed("monthly", "Monthly", in(date, 18, 0, kParis),
                               in(date, 19, 0, kParis), monthly_rule));

  const std::string until = wall(d(22), 7, 30, kParis, "UTC") + "Z";
  event({"UID:daily", "SUMMARY:Daily", "DTSTART;TZID=Europe/Paris:" + d(20) + "T073000",
         "DTEND;TZID=Europe/Paris:" + d(20) + "T080000", "RRULE:FREQ=DAILY;UNTIL=" + until});
  for (int offset : {20, 21, 22})
    expected.push_back(timed("daily", "Daily", in(d(offset), 7, 30, kParis),
                             in(d(offset), 8, 0, kParis), "RRULE:FREQ=DAILY;UNTIL=" + until));

  // An hourly rule has no RRULE line that could hold it; its occurrences
  // are all there.
  event({"UID:hourly", "SUMMARY:Hourly", "DTSTART:" + d(25) + "T080000Z",
         "DTEND:" + d(25) + "T083000Z", "RRULE:FREQ=HOURLY;INTERVAL=3;COUNT=3"});
  for (int hour : {8, 11, 14})
    expected.push_back(
        timed("hourly", "Hourly", in(d(25), hour, 0, "UTC"), in(d(25), hour, 30, "UTC")));

  // The calendar file escapes its text as the document does.
  event({"UID:esc\\,1", "SUMMARY:Budget\\; vote\\, suite \\\\ fin\\nbis", "LOCATION:Salle B\\, 2e",
         "DTSTART:" + d(26) + "T100000Z", "DTEND:" + d(26) + "T110000Z"});
  expected.push_back(timed("esc\\,1", "Budget\\; vote\\, suite \\\\ fin\\nbis",
                           in(d(26), 10, 0, "UTC"), in(d(26), 11, 0, "UTC"), "", "Salle B\\, 2e"));

  Session session;
  session.system_calendar(ics(seed));
  const Outcome outcome = session.run(TAMSA, Session::Bus::private_session, zone);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, ReadsACrowdedCalendarAsASparseOne) {
  const std::vector<std::vector<std::string>> items = mail_program_items();
  const auto d = [](int offset) { return day(offset); };
  // Enough events in the days before the window for it to count as
  // crowded, so that every single item is taken whole; they end before it.
  std::vector<std::vector<std::string>> crowded = items;
  for (int i = 0; i < 100; ++i)
    crowded.push_back(vevent({"UID:past-" + std::to_string(i), "SUMMARY:Past",
                              "DTSTART:" + d(-1) + "T120000Z", "DTEND:" + d(-1) + "T123000Z"}));

  Session sparse;
  sparse.system_calendar(ics(items));
  const Outcome expected = sparse.run(TAMSA);
  ASSERT_EQ(expected.status, 0);
  EXPECT_NE(expected.out.find("UID:no-end"), std::string::npos);
  Session dense;
  dense.system_calendar(ics(crowded));
  const Outcome outcome = dense.run(TAMSA);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, expected.out);
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, MergesEveryEnabledCalendarInTimeOrder) {
  // An hour from `hour` o'clock, Paris time, `offset` days from today.
  const auto seed = [](const std::string& uid, int offset, int hour) {
    const std::string date = day(offset);
    return vevent({"UID:" + uid, "SUMMARY:" + uid,
                   "DTSTART;TZID=Europe/Paris:" + wall(date, hour, 0, kParis, kParis),
                   "DTEND;TZID=Europe/Paris:" + wall(date, hour + 1, 0, kParis, kParis)});
  };
  const auto block = [](const std::string& uid, int offset, int hour) {
    return timed(uid, uid, epoch(day(offset), hour, 0, kParis),
                 epoch(day(offset), hour + 1, 0, kParis));
  };
  Session session;
  session.system_calendar(ics({seed("personal-1", 2, 10), seed("personal-2", 4, 10)}));
  session.calendar("work", ics({seed("work-1", 3, 10), seed("work-2", 4, 9)}));
  session.calendar("hidden", ics({seed("hidden-1", 3, 11)}), false);
  const Outcome outcome = session.run(TAMSA);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of({block("personal-1", 2, 10), block("work-1", 3, 10),
                                      block("work-2", 4, 9), block("personal-2", 4, 10)}));
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, ReadsTheTimesOfSeveralCalendarsAlike) {
  // Calendars are fetched together: each must still read its floating
  // times, dates and zoned times in the same zones as the others.
  const std::string zone = "America/New_York";
  const auto d = [&](int offset) { return day(offset, zone); };
  Session session;
  std::vector<Block> expected;
  for (int n = 0; n < 5; ++n) {
    const std::string id = "c" + std::to_string(n);
    const std::string floating = d(3 + n), dated = d(10 + n), zoned = d(20 + n);
    const std::string calendar = ics({
        vevent({"UID:" + id + "-floating", "SUMMARY:Floating", "DTSTART:" + floating + "T120000",
                "DTEND:" + floating + "T130000"}),
        vevent({"UID:" + id + "-day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + dated,
                "DTEND;VALUE=DATE:" + add_days(dated, 1)}),
        vevent({"UID:" + id + "-tokyo", "SUMMARY:Tokyo",
                "DTSTART;TZID=Asia/Tokyo:" + zoned + "T180000",
                "DTEND;TZID=Asia/Tokyo:" + zoned + "T190000", "RRULE:FREQ=DAILY;COUNT=2"}),
    });
    if (n == 0)
      session.system_calendar(calendar);
    else
      session.calendar(id, calendar);
    expected.push_back(timed(id + "-floating", "Floating", epoch(floating, 12, 0, zone),
                             epoch(floating, 13, 0, zone)));
    expected.push_back(
        {epoch(dated, 0, 0, zone),
         epoch(add_days(dated, 1), 0, 0, zone),
         id + "-day",
         {"BEGIN:VEVENT", "UID:" + id + "-day", "SUMMARY:Day", "DTSTART;VALUE=DATE:" + dated,
          "DTEND;VALUE=DATE:" + add_days(dated, 1), "END:VEVENT"}});
    for (int later : {0, 1}) {
      const std::string date = add_days(zoned, later);
      expected.push_back(timed(id + "-tokyo", "Tokyo", epoch(date, 18, 0, "Asia/Tokyo"),
                               epoch(date, 19, 0, "Asia/Tokyo"), "RRULE:FREQ=DAILY;COUNT=2"));
    }
  }
  const Outcome outcome = session.run(TAMSA, Session::Bus::private_session, zone);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of(expected));
  EXPECT_EQ(outcome.err, "");
}

TEST(Export, FailsWithoutAWordWhenACalendarCannotBeOpened) {
  Session session;
  session.system_calendar(ics(
      {vevent({"UID:kept", "DTSTART:" + day(2) + "T100000Z", "DTEND:" + day(2) + "T110000Z"})}));
  session.source("broken", "no-such-backend");
  const Outcome outcome = session.run(TAMSA);
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  // The store keeps the service's reason up to where it can be shown.
  const Outcome dump = session.run(STORE_DUMP);
  EXPECT_EQ(dump.status, 2);
  EXPECT_NE(dump.err, "");
}

TEST(Export, IsRefusedQuicklyAndQuietlyWithoutACalendarService) {
  const Refusal cases[] = {
      {"no session bus", Session::Bus::none, 2},
      {"no calendar service on the bus", Session::Bus::without_service, 2},
      // Bounded by the question to the bus, three seconds, before any
      // store module is opened.
      {"a bus that never answers", Session::Bus::deaf, 6},
      {"a calendar service that never answers", Session::Bus::deaf_service, 8},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    expect_refused(session.run(TAMSA, c.bus), c.at_most);
  }
}

// A program run while the session bus has the names of a running Akonadi
// (the second store of TAMSA_WITH_TWO_STORES stands for it), and with
// Evolution Data Server's registry started first where `registry_too`.
std::string with_akonadi_running(const Session& session, const std::string& program,
                                 bool registry_too = false) {
  const std::filesystem::path script = session.home() / "with-akonadi";
  std::ofstream file(script);
  file << "#!/bin/sh\n";
  if (registry_too)
    file << "dbus-send --session --print-reply --dest=org.gnome.evolution.dataserver.Sources5 "
            "/ org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1 || exit 125\n";
  file << "exec " BUS_NAME " org.freedesktop.Akonadi " << program << "\n";
  file.close();
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script.string();
}

// The calendar service is there with a calendar, but no module of the store
// to read, or a service whose module is missing.
TEST(Export, IsRefusedAtOnceWithoutTheModuleOfAStoreToRead) {
  struct Case {
    const char* name;
    const char* program;
    bool akonadi_running;
    double at_most;  // seconds
  };
  const Case cases[] = {
      {"no store module installed", TAMSA_WITHOUT_STORES, false, 2},
      {"a module built for an older version alone", TAMSA_WITH_OLDER_STORE, false, 2},
      {"a module built for a newer version alone", TAMSA_WITH_NEWER_STORE, false, 2},
      // Its calendars are not traded for the other store's, though that one
      // runs too; the registry's start comes first, and counts here.
      {"Akonadi running without its module", TAMSA_WITH_EDS_ALONE, true, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session;
    session.calendar("work",
                     ics({vevent({"UID:there", "SUMMARY:There", "DTSTART:" + day(1) + "T100000",
                                  "DTEND:" + day(1) + "T110000"})}));
    const Outcome outcome =
        session.run(c.akonadi_running ? with_akonadi_running(session, c.program, true)
                                      : std::string(c.program));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_LT(seconds_between(outcome.began, outcome.ended), c.at_most);
  }
}

TEST(Export, ReadsBothStoresOfTheSessionAsOneEachOccurrenceOnce) {
  const std::string tomorrow = day(1), later = day(2);
  const std::int64_t at_ten = epoch(tomorrow, 10, 0, kParis), at_eleven = at_ten + 3600;
  const std::int64_t at_noon = epoch(later, 12, 0, kParis);
  const std::string week = add_days(later, 7);
  const std::int64_t weekly = epoch(week, 9, 0, kParis);
  Session session;
  session.calendar(
      "work",
      ics({vevent({"UID:shared", "SUMMARY:Shared",
                   "DTSTART;TZID=Europe/Paris:" + tomorrow + "T100000",
                   "DTEND;TZID=Europe/Paris:" + tomorrow + "T110000"}),
           vevent({"UID:moved", "SUMMARY:Moved", "DTSTART;TZID=Europe/Paris:" + later + "T120000",
                   "DTEND;TZID=Europe/Paris:" + later + "T130000"}),
           vevent({"UID:longer", "SUMMARY:Longer", "DTSTART;TZID=Europe/Paris:" + later + "T080000",
                   "DTEND;TZID=Europe/Paris:" + later + "T100000"}),
           // Its second occurrence moved to the afternoon here alone.
           vevent({"UID:weekly", "SUMMARY:Weekly", "DTSTART;TZID=Europe/Paris:" + later + "T090000",
                   "DTEND;TZID=Europe/Paris:" + later + "T100000", "RRULE:FREQ=WEEKLY;COUNT=2"}),
           vevent({"UID:weekly", "SUMMARY:Weekly moved",
                   "RECURRENCE-ID;TZID=Europe/Paris:" + week + "T090000",
                   "DTSTART;TZID=Europe/Paris:" + week + "T150000",
                   "DTEND;TZID=Europe/Paris:" + week + "T160000"})}));
  // The second store, which stands for Akonadi, holds the same occurrence
  // of "shared", a copy of "longer" an hour shorter, another occurrence of
  // "moved", both of "weekly" where the series puts them, and one of its own.
  Session::Conditions conditions;
  const auto item = [](const char* uid, std::int64_t start, std::int64_t end) {
    return std::string(uid) + " " + std::to_string(start) + " " + std::to_string(end) + ";";
  };
  const std::int64_t at_eight = at_noon - 4 * 3600;
  conditions.environment = {
      "TAMSA_FAKE_EVENTS=" + item("shared", at_ten, at_eleven) +
      item("moved", at_noon + 3600, at_noon + 7200) + item("own", at_ten - 3600, at_ten) +
      item("longer", at_eight, at_eight + 3600) +
      item("weekly", at_noon - 3 * 3600, at_noon - 7200) + item("weekly", weekly, weekly + 3600)};
  const Outcome outcome =
      session.run(with_akonadi_running(session, TAMSA_WITH_TWO_STORES, true), conditions);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err, "");
  // Where both give an occurrence, by its UID and the start its series
  // gave it, Akonadi's copy stays.
  EXPECT_EQ(outcome.out,
            document_of({timed("own", "own (fake)", at_ten - 3600, at_ten),
                         timed("shared", "shared (fake)", at_ten, at_eleven),
                         timed("longer", "longer (fake)", at_eight, at_eight + 3600),
                         timed("weekly", "weekly (fake)", at_noon - 3 * 3600, at_noon - 7200),
                         timed("moved", "Moved", at_noon, at_noon + 3600),
                         timed("moved", "moved (fake)", at_noon + 3600, at_noon + 7200),
                         timed("weekly", "weekly (fake)", weekly, weekly + 3600)}));
}

// Where Akonadi runs, Evolution Data Server is neither started nor read,
// and a run where it alone is there maps nothing of Qt or KDE.
TEST(Export, ReadsAndLoadsTheStoresWhoseServiceIsThereAlone) {
  Session session;
  session.calendar(
      "work",
      ics({vevent({"UID:there", "SUMMARY:There", "DTSTART;TZID=Europe/Paris:" + day(1) + "T100000",
                   "DTEND;TZID=Europe/Paris:" + day(1) + "T110000"})}));
  const std::int64_t at_ten = epoch(day(1), 10, 0, kParis);
  Session::Conditions kde;
  kde.environment = {"TAMSA_FAKE_EVENTS=own " + std::to_string(at_ten) + " " +
                     std::to_string(at_ten + 600)};
  bool started = false;
  kde.meanwhile = [&](pid_t group) {
    if (!processes(group, "evolution").empty()) started = true;
  };
  const Outcome outcome = session.run(with_akonadi_running(session, TAMSA_WITH_TWO_STORES), kde);
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, document_of({timed("own", "own (fake)", at_ten, at_ten + 600)}));
  EXPECT_FALSE(started);

#ifndef TAMSA_SANITIZED  // the sanitizers' runtime must be the first library loaded
  Session::Conditions gnome;
  const std::filesystem::path mappings = session.home() / "mappings";
  gnome.environment = {"TAMSA_MAPPINGS=" + mappings.string()};
  gnome.preload = RECORD_MAPPINGS;
  const Outcome read = session.run(TAMSA, gnome);
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.out, document_of({timed("there", "There", at_ten, at_ten + 3600)}));
  const std::string mapped = slurp(mappings.string() + ".tamsa");
  for (const char* library : {"/store-eds.so", "/libecal-2.0.so"})
    EXPECT_NE(mapped.find(library), std::string::npos) << library;
  for (const char* library : {"/store-akonadi.so", "/libQt5", "/libKF5"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
#endif
}

}  // namespace
}  // namespace tamsa::testing
