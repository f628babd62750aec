// One occurrence of an item: its times placed in their zones, its end and
// length read, and the event it becomes when it overlaps the window.
#ifndef TAMSA_STORE_EDS_OCCURRENCE_H_
#define TAMSA_STORE_EDS_OCCURRENCE_H_

#include <libecal/libecal.h>
#include <libical/ical.h>

#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

#include "src/store/dates.h"
#include "src/store/eds/zones.h"
#include "src/store/store.h"

namespace tamsa::eds {

// What the occurrences of one calendar's items are read with: the window,
// with the margin that the service selects and expands by, the zones of
// the reading and the calendar's own, and what calls the reading off.
struct CalendarContext {
  EventQuery window;
  std::int64_t from;
  std::int64_t to;
  const Zones& zones;
  CalendarZones& calendar_zones;
  GCancellable* cancellable;
};

// What the occurrences of one item are read with and added to.
struct Expansion {
  const CalendarContext* context;            // for libecal's calls back
  const std::vector<RecurrenceRule>* rules;  // the series', on every occurrence
  const std::vector<Instant>* replaced;      // the master's occurrences to pass over
  std::vector<Event>* events;
  // Whether the item recurs, which decides how an occurrence's end is
  // read: asked once for the item, not for each occurrence.
  bool recurs = false;
  // What every occurrence shares, read once at the first one kept.
  std::optional<Event> fields;
  std::exception_ptr failure;
};

// The one occurrence of an item that has no rules, or of a detached one,
// read as libecal's expansion reads it, step for step, without the sets
// and sorting it needs for a series: most of a calendar is such items.
void single(const CalendarContext& context, ICalComponent* item, Expansion expansion);

// The seconds that each occurrence of an item lasts, read as libecal's
// expansion reads them: from its start, placed, to its end, its due date,
// its start moved by its duration, or else its start (the day, for a
// date), placed in turn; never less than none.
std::int64_t length_of(const CalendarContext& context, icalcomponent* own,
                       const icaltimetype& start);

// Gives a time of `item` the zone that the expansion would: UTC for a "Z"
// time, the zone its TZID names, else the current one.
void place(const CalendarContext& context, icalcomponent* item, icaltimetype& time,
           icalproperty_kind kind);

// The instant a duration after a placed date-time: its days and weeks are
// days of the wall clock, its hours, minutes and seconds exact, so that
// across a clock change it lasts what it says.
Instant after(const CalendarContext& context, const icaltimetype& start,
              const icaldurationtype& duration);

// The same for a wall-clock time, in seconds from 1970, on `clock`.
Instant after(std::int64_t wall, const icaldurationtype& duration, const WallClock& clock);

// The original start that a detached occurrence's RECURRENCE-ID names.
Instant recurrence_id(const CalendarContext& context, ICalComponent* detached);

// libecal derives an end from its own reading of both times, which in an
// hour that the clock skips or repeats is not iCalendar's (an end in a
// skipped hour comes back equal to the start): an item that does not
// recur ends at its own DTEND, or at its start if that is earlier, as
// libecal ends it.
Instant end_of(const CalendarContext& context, icalcomponent* item, const icaltimetype& end,
               Instant start, bool recurs);

// Adds the occurrence [start, end) of `item` to the expansion's events
// if it overlaps the window and no detached occurrence replaces it.
void keep(const CalendarContext& context, icalcomponent* item, Instant start, Instant end,
          bool all_day, Expansion& expansion);

}  // namespace tamsa::eds

#endif  // TAMSA_STORE_EDS_OCCURRENCE_H_
