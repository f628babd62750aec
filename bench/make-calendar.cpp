// Writes one calendar file for the whole-run benchmark, relative to today:
//   make_calendar history [SEED]  a calendar synced for ten years: 20,000
//                                 past meetings, 300 series begun over those
//                                 years (33 still running, some unbounded
//                                 and begun ten years ago), exclusions and
//                                 374 moved occurrences, some moved into,
//                                 out of and within the coming 90 days;
//   make_calendar producers [SEED]  the same ten years, its 300 series
//                                 written as calendar programs write them:
//                                 weekly with their days (fortnightly from
//                                 Sunday-started weeks too), every weekday,
//                                 monthly by day or by the second Tuesday,
//                                 yearly birthdays; ended by COUNT or
//                                 UNTIL, or not at all; with exclusions and
//                                 moved occurrences;
//   make_calendar busy [SEED]     a busy person's ten years: the past
//                                 meetings, 500 single events in the
//                                 coming 90 days and 300 series written in
//                                 turn as Google (Olson zones, the n-th
//                                 weekday of the month), Outlook (Windows
//                                 zone names with their own definitions,
//                                 INTERVAL, BYSETPOS) and Evolution (its
//                                 prefixed zone names) write them;
//   make_calendar singles N       N single events in the coming 80 days;
//   make_calendar series N        N occurrences of daily series of 80 days
//                                 from tomorrow, a minute apart.
// The same seed on the same day gives the same bytes; lines end with CR LF
// and long ones are folded, as the synced files are.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

namespace chr = std::chrono;

// A small generator of our own: its sequence is the same everywhere, which
// the standard distributions do not promise.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ULL + 1) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

std::string out;

void line(const std::string& text) {
  // Folded at 75 octets, as calendar files fold.
  size_t at = 0;
  for (size_t width = 75; text.size() - at > width; width = 74) {
    out.append(text, at, width);
    out += "\r\n ";
    at += width;
  }
  out.append(text, at, std::string::npos);
  out += "\r\n";
}

// Today in Paris, the zone every timed event here is set in, as days since
// the epoch.
int today() {
  const std::time_t now = std::time(nullptr) + 3600;
  return static_cast<int>(now / 86400);
}

std::string date(int days) {
  const chr::year_month_day ymd{chr::sys_days{chr::days{days}}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::string at(int days, int minutes) {
  days += minutes / 1440;
  minutes %= 1440;
  char text[16];
  std::snprintf(text, sizeof text, "T%02d%02d00", minutes / 60, minutes % 60);
  return date(days) + text;
}

// A wall-clock time in the zone named `tzid`, as a property's value.
std::string zoned(const std::string& tzid, int days, int minutes) {
  return "TZID=" + tzid + ":" + at(days, minutes);
}

std::string paris(int days, int minutes) { return zoned("Europe/Paris", days, minutes); }

std::string hex(Random& random, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (int i = 0; i < digits; ++i) text += kDigits[random.below(16)];
  return text;
}

const char* const kWords[] = {"budget",  "review",  "planning", "sync",   "design", "hiring",
                              "quarter", "roadmap", "customer", "launch", "audit",  "training",
                              "offsite", "retro",   "security", "vendor", "support"};
const char* const kRooms[] = {"Room Aubrac",         "Room Vercors", "Room Morvan",
                              "Floor 3, open space", "Video call",   "Cafeteria"};

std::string words(Random& random, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) {
    if (i) text += ' ';
    text += kWords[random.below(17)];
  }
  return text;
}

void vtimezone() {
  for (const char* text :
       {"BEGIN:VTIMEZONE", "TZID:Europe/Paris", "BEGIN:STANDARD", "DTSTART:19701025T030000",
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
        "TZNAME:CET", "END:STANDARD", "BEGIN:DAYLIGHT", "DTSTART:19700329T020000",
        "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
        "TZNAME:CEST", "END:DAYLIGHT", "END:VTIMEZONE"})
    line(text);
}

// What a synced meeting carries beside its times: stamps, people and a
// description, about 700 octets in all.
void synced_fields(Random& random, int day, const std::string& summary) {
  const std::string stamp = date(day - 3 - random.below(20)) + "T101500Z";
  line("DTSTAMP:" + stamp);
  line("CREATED:" + stamp);
  line("LAST-MODIFIED:" + stamp);
  line("SEQUENCE:" + std::to_string(random.below(3)));
  line("SUMMARY:" + summary);
  line(std::string("LOCATION:") + kRooms[random.below(6)]);
  line("DESCRIPTION:Agenda: " + words(random, 5) + ".\\nNotes: " + words(random, 6) +
       ".\\nJoin: https://meet.example.org/" + hex(random, 24));
  line("ORGANIZER;CN=Organizer " + hex(random, 4) + ":mailto:org" + hex(random, 4) +
       "@example.org");
  for (int i = 0, n = 1 + random.below(3); i < n; ++i)
    line("ATTENDEE;CN=Person " + hex(random, 4) +
         ";ROLE=REQ-PARTICIPANT;PARTSTAT=ACCEPTED;RSVP=FALSE:mailto:p" + hex(random, 6) +
         "@example.org");
  line("STATUS:CONFIRMED");
  line("TRANSP:OPAQUE");
}

// A meeting on `day`, as a synced calendar keeps it: one in twenty all day,
// two in UTC, the others in Paris.
void meeting(Random& random, int day) {
  const std::string uid = hex(random, 32) + "@example.org";
  line("BEGIN:VEVENT");
  line("UID:" + uid);
  const int kind = random.below(20);
  const int minutes = 8 * 60 + 15 * random.below(40);
  if (kind == 0) {
    line("DTSTART;VALUE=DATE:" + date(day));
    line("DTEND;VALUE=DATE:" + date(day + 1 + random.below(3)));
  } else if (kind < 3) {
    line("DTSTART:" + at(day, minutes) + "Z");
    line("DTEND:" + at(day, minutes + 30) + "Z");
  } else {
    line("DTSTART;" + paris(day, minutes));
    line("DTEND;" + paris(day, minutes + 30 + 30 * random.below(3)));
  }
  synced_fields(random, day, "Meeting: " + words(random, 3));
  line("END:VEVENT");
}

// 20,000 meetings of the past ten years.
void past_singles(Random& random, int now, int years) {
  for (int i = 0; i < 20000; ++i) meeting(random, now - 1 - random.below(years));
}

// An occurrence of the series `uid` moved from `original` at `at_minutes`
// to `day` at `minutes`, its times in `tzid`.
void moved(Random& random, const std::string& uid, const std::string& summary, int original,
           int at_minutes, int day, int minutes, int length,
           const std::string& tzid = "Europe/Paris") {
  line("BEGIN:VEVENT");
  line("UID:" + uid);
  line("RECURRENCE-ID;" + zoned(tzid, original, at_minutes));
  line("DTSTART;" + zoned(tzid, day, minutes));
  line("DTEND;" + zoned(tzid, day, minutes + length));
  synced_fields(random, original, summary + " (moved)");
  line("END:VEVENT");
}

struct Series {
  std::string uid;
  std::string summary;
  int first;    // day of the first occurrence
  int step;     // days between occurrences
  int count;    // occurrences, or 0 without end
  int minutes;  // start time of day
  int length;   // minutes
  std::string rule;
};

void history(std::uint64_t seed) {
  Random random(seed);
  const int now = today();
  const int years = 3650;

  past_singles(random, now, years);

  // 300 series begun over the years; the last 33 still run: 8 daily, 20
  // weekly and 5 monthly, the first of each kind unbounded and begun ten
  // years ago. The others ended before today.
  std::vector<Series> series;
  for (int i = 0; i < 300; ++i) {
    Series s;
    s.uid = "series-" + std::to_string(i) + "-" + hex(random, 16) + "@example.org";
    s.minutes = 8 * 60 + 30 * random.below(18);
    s.length = 30 + 30 * random.below(2);
    const bool running = i >= 267;
    const int kind = running ? (i < 275 ? 0 : i < 295 ? 1 : 2) : random.below(3);
    const bool ancient = running && (i == 267 || i == 275 || i == 295 || i % 4 == 0);
    s.first = ancient ? now - years + random.below(30) : now - 30 - random.below(years - 60);
    if (kind == 2) s.first -= s.first % 28;  // a day that every month has
    if (kind == 0) {
      s.step = 1;
      s.summary = "Stand-up " + words(random, 1);
      s.rule = "RRULE:FREQ=DAILY";
    } else if (kind == 1) {
      s.step = 7;
      s.summary = "Weekly " + words(random, 2);
      s.rule = "RRULE:FREQ=WEEKLY";
    } else {
      s.step = 0;  // monthly: not a fixed step; no moved occurrence below
      s.summary = "Monthly " + words(random, 2);
      s.rule = "RRULE:FREQ=MONTHLY";
    }
    if (running) {
      // Unbounded, or ending a year from now.
      s.count = 0;
      if (!ancient) s.rule += ";UNTIL=" + at(now + 365, s.minutes - 60) + "Z";
    } else {
      // Ended: a count that stops before today.
      const int room = s.step ? (now - 2 - s.first) / s.step : (now - 2 - s.first) / 31;
      s.count = 1 + random.below(std::max(1, std::min(room, 300)));
      s.rule += ";COUNT=" + std::to_string(s.count);
    }
    series.push_back(s);
  }

  // The occurrence days of a fixed-step series that exist.
  const auto occurrence = [](const Series& s, int k) { return s.first + k * s.step; };
  const auto last = [&](const Series& s) {
    return s.count ? s.count - 1 : (now + 200 - s.first) / s.step;
  };

  for (size_t i = 0; i < series.size(); ++i) {
    const Series& s = series[i];
    line("BEGIN:VEVENT");
    line("UID:" + s.uid);
    line("DTSTART;" + paris(s.first, s.minutes));
    line("DTEND;" + paris(s.first, s.minutes + s.length));
    line(s.rule);
    // A third of the series skip a few of their days.
    if (s.step && i % 3 == 0) {
      for (int e = 0, n = 1 + random.below(5); e < n; ++e)
        line("EXDATE;" + paris(occurrence(s, random.below(last(s) + 1)), s.minutes));
    }
    synced_fields(random, s.first, s.summary);
    line("END:VEVENT");
  }

  // The moved occurrences: for the running series, some within the coming
  // days, some out of them, some into them from the past; the rest on past
  // days of the ended ones.
  int count = 0;
  const auto detached = [&](const Series& s, int original, int day, int minutes) {
    moved(random, s.uid, s.summary, original, s.minutes, day, minutes, s.length);
    ++count;
  };
  for (size_t i = 267; i < series.size(); ++i) {
    const Series& s = series[i];
    if (!s.step) continue;
    const int ahead = (now + 2 - s.first + s.step - 1) / s.step;  // first k in the window
    detached(s, occurrence(s, ahead), occurrence(s, ahead), s.minutes + 60);
    if (i % 3 == 0) detached(s, occurrence(s, ahead + 2), now + 120, s.minutes);
    if (i % 5 == 0) detached(s, occurrence(s, ahead - 3), now + 3, s.minutes - 120);
  }
  // One ended series has a meeting moved into the coming days.
  detached(series[7], series[7].first, now + 10, 14 * 60);
  while (count < 374) {
    const Series& s = series[random.below(267)];
    if (!s.step) continue;
    const int k = random.below(s.count);
    detached(s, occurrence(s, k), occurrence(s, k) + random.below(2), s.minutes + 30);
  }
}

// The weekday of a day since the epoch, 0 for Sunday: 1970-01-01 was a
// Thursday.
int weekday(int day) { return ((day + 4) % 7 + 7) % 7; }

// A series as calendar programs write them: weekly rules with their days,
// every weekday, monthly by day of the month or by the n-th weekday, yearly
// birthdays, fortnightly meetings counted from Sunday-started weeks.
struct Written {
  int kind;
  int first;  // day of the first occurrence
  int minutes;
  int length;       // minutes
  std::string uid;  // and the rest of its text below
  std::string rule;
  std::string summary;
  bool all_day = false;
};

// Whether `day` is an occurrence of a series of `kind` begun on `first`.
bool occurs(int kind, int first, int day) {
  if (day < first) return false;
  const chr::year_month_day ymd{chr::sys_days{chr::days{day}}};
  const chr::year_month_day start{chr::sys_days{chr::days{first}}};
  const int wd = weekday(day);
  switch (kind) {
    case 0:  // MO,WE
      return wd == 1 || wd == 3;
    case 1:  // the first one's weekday
      return wd == weekday(first);
    case 2:  // weekdays
      return wd >= 1 && wd <= 5;
    case 3:  // the first one's day of the month
      return ymd.day() == start.day();
    case 4:  // the second Tuesday
      return wd == 2 && static_cast<unsigned>(ymd.day()) >= 8 &&
             static_cast<unsigned>(ymd.day()) <= 14;
    case 5:  // the first one's date, every year
      return ymd.month() == start.month() && ymd.day() == start.day();
    case 6: {  // the first one's weekday, every other week from Sunday
      const int week = (day - weekday(day)) / 7, first_week = (first - weekday(first)) / 7;
      return wd == weekday(first) && (week - first_week) % 2 == 0;
    }
    case 7:  // every third day
      return (day - first) % 3 == 0;
    case 8:  // the third Thursday
      return wd == 4 && static_cast<unsigned>(ymd.day()) >= 15 &&
             static_cast<unsigned>(ymd.day()) <= 21;
    case 9: {  // the last weekday of the month
      const int next = wd == 5 ? day + 3 : day + 1;
      return wd >= 1 && wd <= 5 &&
             chr::year_month_day{chr::sys_days{chr::days{next}}}.month() != ymd.month();
    }
    default:  // the last Friday
      return wd == 5 &&
             chr::year_month_day{chr::sys_days{chr::days{day + 7}}}.month() != ymd.month();
  }
}

// The first day from `from` on that a series of `kind` begun anew may start:
// one that its rule gives, so that DTSTART is its first occurrence.
int first_occurrence(int kind, int from) {
  int day = from;
  while (!occurs(kind, day, day)) ++day;
  return day;
}

void producers(std::uint64_t seed) {
  Random random(seed);
  const int now = today();
  const int years = 3650;
  past_singles(random, now, years);

  // 300 series begun over the years; the last 50 still run, a quarter of
  // those begun ten years ago. The others ended before today.
  std::vector<Written> series;
  std::vector<std::vector<int>> days;  // each one's occurrence days, up to a year ahead
  for (int i = 0; i < 300; ++i) {
    Written s;
    s.kind = i % 7;
    const bool running = i >= 250;
    const bool ancient = running && i % 4 == 0;
    s.first = first_occurrence(
        s.kind, ancient ? now - years + random.below(30) : now - 30 - random.below(years - 60));
    s.minutes = 8 * 60 + 30 * random.below(18);
    s.length = 30 + 30 * random.below(3);
    s.uid = hex(random, 8) + "-" + hex(random, 4) + "-" + hex(random, 12) + "@example.org";
    std::vector<int> dates;
    for (int day = s.first; day <= now + 365; ++day)
      if (occurs(s.kind, s.first, day)) dates.push_back(day);
    // Ended ones stop at a random occurrence before today, running ones a
    // year from now or never.
    int past = 0;
    while (past < static_cast<int>(dates.size()) && dates[past] < now - 2) ++past;
    const int last = running ? static_cast<int>(dates.size()) - 1 : random.below(std::max(past, 1));
    const bool counted = random.below(2) == 0;
    const bool unbounded = running && random.below(2) == 0;
    std::string end;
    if (!unbounded) {
      // A date series ends on a date; a timed one at a UTC time.
      end = counted       ? ";COUNT=" + std::to_string(last + 1)
            : s.kind == 5 ? ";UNTIL=" + date(dates[last])
                          : ";UNTIL=" + at(dates[last], s.minutes - 60) + "Z";
      dates.resize(last + 1);
    }
    switch (s.kind) {
      case 0:
        s.summary = "Team " + words(random, 1);
        s.rule = "RRULE:FREQ=WEEKLY" + end + ";BYDAY=MO,WE";
        break;
      case 1:
        s.summary = "Weekly " + words(random, 2);
        s.rule = "RRULE:FREQ=WEEKLY" + end + ";INTERVAL=1;BYDAY=" +
                 std::string("SUMOTUWETHFRSA").substr(2 * weekday(s.first), 2) + ";WKST=SU";
        break;
      case 2:
        s.summary = "Stand-up " + words(random, 1);
        s.rule = i % 2 ? "RRULE:FREQ=WEEKLY" + end + ";BYDAY=MO,TU,WE,TH,FR"
                       : "RRULE:FREQ=DAILY" + end + ";BYDAY=MO,TU,WE,TH,FR";
        break;
      case 3: {
        const chr::year_month_day ymd{chr::sys_days{chr::days{s.first}}};
        s.summary = "Monthly " + words(random, 2);
        s.rule = "RRULE:FREQ=MONTHLY" + end +
                 ";BYMONTHDAY=" + std::to_string(static_cast<unsigned>(ymd.day()));
        break;
      }
      case 4:
        s.summary = "Board " + words(random, 1);
        s.rule = i % 2 ? "RRULE:FREQ=MONTHLY" + end + ";BYDAY=2TU"
                       : "RRULE:FREQ=MONTHLY" + end + ";BYDAY=TU;BYSETPOS=2";
        break;
      case 5: {
        const chr::year_month_day ymd{chr::sys_days{chr::days{s.first}}};
        s.summary = "Birthday " + words(random, 1);
        s.rule = "RRULE:FREQ=YEARLY" + end +
                 ";BYMONTH=" + std::to_string(static_cast<unsigned>(ymd.month())) +
                 ";BYMONTHDAY=" + std::to_string(static_cast<unsigned>(ymd.day()));
        s.all_day = true;
        break;
      }
      default:
        s.summary = "Fortnightly " + words(random, 2);
        s.rule = "RRULE:FREQ=WEEKLY;INTERVAL=2" + end +
                 ";BYDAY=" + std::string("SUMOTUWETHFRSA").substr(2 * weekday(s.first), 2) +
                 ";WKST=SU";
        break;
    }
    series.push_back(s);
    days.push_back(std::move(dates));
  }

  for (size_t i = 0; i < series.size(); ++i) {
    const Written& s = series[i];
    line("BEGIN:VEVENT");
    line("UID:" + s.uid);
    if (s.all_day) {
      line("DTSTART;VALUE=DATE:" + date(s.first));
      line("DTEND;VALUE=DATE:" + date(s.first + 1));
    } else {
      line("DTSTART;" + paris(s.first, s.minutes));
      line("DTEND;" + paris(s.first, s.minutes + s.length));
    }
    line(s.rule);
    // A third of the series skip a few of their days.
    if (i % 3 == 0 && days[i].size() > 1) {
      for (int e = 0, n = 1 + random.below(5); e < n; ++e) {
        const int day = days[i][1 + random.below(static_cast<int>(days[i].size()) - 1)];
        line(s.all_day ? "EXDATE;VALUE=DATE:" + date(day) : "EXDATE;" + paris(day, s.minutes));
      }
    }
    synced_fields(random, s.first, s.summary);
    line("END:VEVENT");
  }

  // Moved occurrences: of the running series, one in the coming days and
  // some out of them; of the ended ones, some on past days.
  const auto detached = [&](const Written& s, int original, int day, int minutes) {
    moved(random, s.uid, s.summary, original, s.minutes, day, minutes, s.length);
  };
  for (size_t i = 0; i < series.size(); ++i) {
    const Written& s = series[i];
    if (s.all_day) continue;
    const std::vector<int>& dates = days[i];
    size_t ahead = 0;
    while (ahead < dates.size() && dates[ahead] < now + 2) ++ahead;
    if (i >= 250 && ahead + 2 < dates.size()) {
      detached(s, dates[ahead], dates[ahead], s.minutes + 60);
      if (i % 3 == 0) detached(s, dates[ahead + 2], now + 120, s.minutes);
    } else if (i < 250 && i % 4 == 0 && dates.size() > 1) {
      const int day = dates[random.below(static_cast<int>(dates.size()))];
      detached(s, day, day, s.minutes + 30);
    }
  }
}

// The zones that the three calendar programs write times in, each with the
// definition it puts beside them: Outlook's Windows names, Evolution's
// prefixed Olson names and Google's plain ones.
struct Zone {
  const char* tzid;
  std::vector<const char*> definition;  // between BEGIN and END:VTIMEZONE
};

const Zone kOutlookZones[] = {
    {"W. Europe Standard Time",
     {"BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100",
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10", "END:STANDARD", "BEGIN:DAYLIGHT",
      "DTSTART:16010101T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200",
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT"}},
    {"Eastern Standard Time",
     {"BEGIN:STANDARD", "DTSTART:16010101T020000", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500",
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=1SU;BYMONTH=11", "END:STANDARD", "BEGIN:DAYLIGHT",
      "DTSTART:16010101T020000", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400",
      "RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3", "END:DAYLIGHT"}},
};
const Zone kEvolutionZone = {
    "/freeassociation.sourceforge.net/Europe/Berlin",
    {"X-LIC-LOCATION:Europe/Berlin", "BEGIN:DAYLIGHT", "TZNAME:CEST", "DTSTART:19700329T020000",
     "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU",
     "END:DAYLIGHT", "BEGIN:STANDARD", "TZNAME:CET", "DTSTART:19701025T030000",
     "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU",
     "END:STANDARD"}};
const Zone kNewYork = {
    "America/New_York",
    {"X-LIC-LOCATION:America/New_York", "BEGIN:DAYLIGHT", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400",
     "TZNAME:EDT", "DTSTART:19700308T020000", "RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU",
     "END:DAYLIGHT", "BEGIN:STANDARD", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500", "TZNAME:EST",
     "DTSTART:19701101T020000", "RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU", "END:STANDARD"}};

void vtimezone(const Zone& zone) {
  line("BEGIN:VTIMEZONE");
  line(std::string("TZID:") + zone.tzid);
  for (const char* text : zone.definition) line(text);
  line("END:VTIMEZONE");
}

// The rule of a series of `kind` (occurs above) as `producer` writes it,
// `end` its COUNT or UNTIL part or nothing: 0 Google, 1 Outlook, 2
// Evolution.
std::string busy_rule(int producer, int kind, int first, const std::string& end) {
  const std::string day = std::string("SUMOTUWETHFRSA").substr(2 * weekday(first), 2);
  const chr::year_month_day ymd{chr::sys_days{chr::days{first}}};
  const std::string month_day = std::to_string(static_cast<unsigned>(ymd.day()));
  switch (producer) {
    case 0:  // Google: WKST first, the end next, then the BY parts
      switch (kind) {
        case 0:
          return "RRULE:FREQ=WEEKLY;WKST=SU" + end + ";BYDAY=MO,WE";
        case 1:
          return "RRULE:FREQ=WEEKLY;WKST=SU" + end + ";BYDAY=" + day;
        case 4:
          return "RRULE:FREQ=MONTHLY" + end + ";BYDAY=2TU";
        case 5:
          return "RRULE:FREQ=YEARLY" + end;
        default:
          return "RRULE:FREQ=MONTHLY" + end + ";BYDAY=-1FR";
      }
    case 1:  // Outlook: the end before INTERVAL, and BYSETPOS for the n-th day
      switch (kind) {
        case 2:
          return "RRULE:FREQ=WEEKLY" + end + ";BYDAY=MO,TU,WE,TH,FR;WKST=SU";
        case 6:
          return "RRULE:FREQ=WEEKLY" + end + ";INTERVAL=2;BYDAY=" + day + ";WKST=SU";
        case 7:
          return "RRULE:FREQ=DAILY" + end + ";INTERVAL=3";
        case 8:
          return "RRULE:FREQ=MONTHLY" + end + ";BYDAY=TH;BYSETPOS=3";
        default:
          return "RRULE:FREQ=MONTHLY" + end + ";BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1";
      }
    default:  // Evolution
      switch (kind) {
        case 1:
          return "RRULE:FREQ=WEEKLY" + end + ";BYDAY=" + day;
        case 2:
          return "RRULE:FREQ=DAILY" + end + ";BYDAY=MO,TU,WE,TH,FR";
        case 3:
          return "RRULE:FREQ=MONTHLY" + end + ";BYMONTHDAY=" + month_day;
        case 4:
          return "RRULE:FREQ=MONTHLY" + end + ";BYDAY=2TU";
        default:
          return "RRULE:FREQ=YEARLY" + end;
      }
  }
}

// A busy person's ten years: the 20,000 past meetings and, unlike the
// other sets, 500 single events in the coming 90 days, then 300 series
// written in turn as Google, Outlook and Evolution write them, in their
// zones, with exclusions and occurrences moved within, out of and into the
// coming days.
void busy(std::uint64_t seed) {
  Random random(seed);
  const int now = today();
  const int years = 3650;
  vtimezone();
  for (const Zone& zone : kOutlookZones) vtimezone(zone);
  vtimezone(kEvolutionZone);
  vtimezone(kNewYork);
  past_singles(random, now, years);

  for (int i = 0; i < 500; ++i) meeting(random, now - 2 + random.below(94));

  static const int kKinds[3][5] = {{0, 1, 4, 10, 5}, {2, 6, 7, 8, 9}, {1, 2, 3, 4, 5}};
  for (int i = 0; i < 300; ++i) {
    const int producer = i % 3;
    const int kind = kKinds[producer][(i / 3) % 5];
    const bool all_day = kind == 5;
    const Zone& zone = producer == 1   ? kOutlookZones[(i / 15) % 2]
                       : producer == 2 ? kEvolutionZone
                       : i % 2         ? kNewYork
                                       : Zone{"Europe/Paris", {}};
    const std::string tzid = zone.tzid;
    const bool running = i >= 240;
    const bool ancient = running && i % 4 == 0;
    const int first = first_occurrence(
        kind, ancient ? now - years + random.below(30) : now - 30 - random.below(years - 60));
    const int minutes = 8 * 60 + 30 * random.below(18);
    const int length = 30 + 30 * random.below(3);
    const std::string uid =
        producer == 1 ? "040000008200E00074C5B7101A82E008" + hex(random, 40)
                      : hex(random, 26) + (producer == 0 ? "@google.com" : "@example.org");
    const std::string summary = words(random, 2);
    std::vector<int> dates;
    for (int day = first; day <= now + 365; ++day)
      if (occurs(kind, first, day)) dates.push_back(day);
    int past = 0;
    while (past < static_cast<int>(dates.size()) && dates[past] < now - 2) ++past;
    const int last = running ? static_cast<int>(dates.size()) - 1 : random.below(std::max(past, 1));
    std::string end;
    if (!running || random.below(2) == 0) {
      end = random.below(2) == 0 ? ";COUNT=" + std::to_string(last + 1)
            : all_day            ? ";UNTIL=" + date(dates[last])
                                 : ";UNTIL=" + date(dates[last]) + "T235959Z";
      dates.resize(last + 1);
    }
    line("BEGIN:VEVENT");
    line("UID:" + uid);
    if (all_day) {
      line("DTSTART;VALUE=DATE:" + date(first));
      line("DTEND;VALUE=DATE:" + date(first + 1));
    } else {
      line("DTSTART;" + zoned(tzid, first, minutes));
      line("DTEND;" + zoned(tzid, first, minutes + length));
    }
    std::string rule = busy_rule(producer, kind, first, end);
    // Evolution notes a counted series' last day beside its rule.
    if (producer == 2 && end.starts_with(";COUNT"))
      rule.insert(5, ";X-EVOLUTION-ENDDATE=" + date(dates.back()) + "T235959Z");
    line(rule);
    if (i % 3 == 0 && dates.size() > 1) {
      for (int e = 0, n = 1 + random.below(5); e < n; ++e) {
        const int day = dates[1 + random.below(static_cast<int>(dates.size()) - 1)];
        line(all_day ? "EXDATE;VALUE=DATE:" + date(day) : "EXDATE;" + zoned(tzid, day, minutes));
      }
    }
    synced_fields(random, first, summary);
    line("END:VEVENT");

    if (all_day) continue;
    const auto detached = [&](int original, int day, int at_minutes) {
      moved(random, uid, summary, original, minutes, day, at_minutes, length, tzid);
    };
    size_t ahead = 0;
    while (ahead < dates.size() && dates[ahead] < now + 2) ++ahead;
    if (running && ahead + 2 < dates.size()) {
      detached(dates[ahead], dates[ahead], minutes + 60);
      if (i % 3 == 0) detached(dates[ahead + 2], now + 120, minutes);
      if (i % 5 == 0 && ahead > 0 && dates[ahead - 1] < now - 2)
        detached(dates[ahead - 1], now + 3, minutes - 120);
    } else if (!running && i % 4 == 0 && dates.size() > 1) {
      const int day = dates[random.below(static_cast<int>(dates.size()))];
      detached(day, day, minutes + 30);
    }
  }
}

void singles(int n) {
  const int now = today();
  for (int i = 0; i < n; ++i) {
    const std::string id = std::to_string(i);
    line("BEGIN:VEVENT");
    line("UID:single-" + id);
    line("SUMMARY:Meeting " + id);
    line("DTSTART;" + paris(now + 2 + i % 80, 8 * 60 + i % 600));
    line("DTEND;" + paris(now + 2 + i % 80, 8 * 60 + i % 600 + 30));
    line("LOCATION:Floor " + std::to_string(i % 7));
    line("END:VEVENT");
  }
}

void daily_series(int n) {
  const int now = today();
  const int days = 80;
  for (int i = 0; i < n / days; ++i) {
    const std::string id = std::to_string(i);
    line("BEGIN:VEVENT");
    line("UID:series-" + id);
    line("SUMMARY:Series " + id);
    line("DTSTART:" + at(now + 1, i) + "Z");
    line("DTEND:" + at(now + 1, i + 30) + "Z");
    line("RRULE:FREQ=DAILY;COUNT=" + std::to_string(days));
    line("END:VEVENT");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string kind = argc > 1 ? argv[1] : "";
  const long number = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 0;
  line("BEGIN:VCALENDAR");
  line("VERSION:2.0");
  line("PRODID:-//Tamsa bench//EN");
  if (kind == "history") {
    vtimezone();
    history(static_cast<std::uint64_t>(argc > 2 ? number : 1));
  } else if (kind == "producers") {
    vtimezone();
    producers(static_cast<std::uint64_t>(argc > 2 ? number : 1));
  } else if (kind == "busy") {
    busy(static_cast<std::uint64_t>(argc > 2 ? number : 1));
  } else if (kind == "singles" && number > 0) {
    singles(static_cast<int>(number));
  } else if (kind == "series" && number > 0) {
    daily_series(static_cast<int>(number));
  } else {
    std::fprintf(
        stderr,
        "usage: make_calendar history [SEED] | producers [SEED] | busy [SEED] | singles N |"
        " series N\n");
    return 2;
  }
  line("END:VCALENDAR");
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
