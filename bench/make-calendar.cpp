// Writes one calendar file for the whole-run benchmark, relative to today:
//   make_calendar history [SEED]  a calendar synced for ten years: 20,000
//                                 past meetings, 300 series begun over those
//                                 years (33 still running, some unbounded
//                                 and begun ten years ago), exclusions and
//                                 374 moved occurrences, some moved into,
//                                 out of and within the coming 90 days;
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

std::string paris(int days, int minutes) { return "TZID=Europe/Paris:" + at(days, minutes); }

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

  for (int i = 0; i < 20000; ++i) {
    const int day = now - 1 - random.below(years);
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

  int moved = 0;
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
  const auto detached = [&](const Series& s, int original, int day, int minutes) {
    line("BEGIN:VEVENT");
    line("UID:" + s.uid);
    line("RECURRENCE-ID;" + paris(original, s.minutes));
    line("DTSTART;" + paris(day, minutes));
    line("DTEND;" + paris(day, minutes + s.length));
    synced_fields(random, original, s.summary + " (moved)");
    line("END:VEVENT");
    ++moved;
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
  while (moved < 374) {
    const Series& s = series[random.below(267)];
    if (!s.step) continue;
    const int k = random.below(s.count);
    detached(s, occurrence(s, k), occurrence(s, k) + random.below(2), s.minutes + 30);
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
  } else if (kind == "singles" && number > 0) {
    singles(static_cast<int>(number));
  } else if (kind == "series" && number > 0) {
    daily_series(static_cast<int>(number));
  } else {
    std::fprintf(stderr, "usage: make_calendar history [SEED] | singles N | series N\n");
    return 2;
  }
  line("END:VCALENDAR");
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
