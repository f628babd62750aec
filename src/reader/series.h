// A recurring item read as one series: its start, length, rules, added and
// excluded dates and detached occurrences handed to the one reading of a
// series, whose occurrences become its events.
#ifndef TAMSA_READER_SERIES_H_
#define TAMSA_READER_SERIES_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <optional>
#include <vector>

#include "src/base/dates.h"
#include "src/reader/occurrence.h"
#include "src/reader/records.h"
#include "src/recurrence/recurrence.h"

namespace tamsa::reader {

// A detached occurrence of a series: the original start that its
// RECURRENCE-ID names, and whether it moves every later occurrence too
// (RANGE=THISANDFUTURE).
struct Override {
  ICalComponent* item;
  Instant replaces;
  bool onward = false;
};

// Adds the occurrences of a recurring item that overlap the window, walked
// by `rules`, the item's own. The overrides stand for the occurrences they
// replace, and those with a range move the later ones, which then carry
// the override's properties.
void recur(const CalendarContext& context, icalcomponent* item, const SeriesRules& rules,
           const std::vector<Override>& overrides, Expansion& expansion);

}  // namespace tamsa::reader

#endif  // TAMSA_READER_SERIES_H_
