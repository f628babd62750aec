// A recurring item read as one series: its start, length, rules, added and
// excluded dates and detached occurrences handed to the one reading of a
// series, whose occurrences become its events.
#ifndef TAMSA_STORE_READER_SERIES_H_
#define TAMSA_STORE_READER_SERIES_H_

#include <libical/ical.h>

#include <optional>
#include <vector>

#include "src/store/dates.h"
#include "src/store/reader/occurrence.h"
#include "src/store/recurrence.h"

namespace tamsa::reader {

// Adds the occurrences of a recurring item that overlap the window; its
// detached occurrences stand for the ones that start at `replaced`.
void recur(const CalendarContext& context, icalcomponent* item,
           const std::vector<Instant>& replaced, Expansion& expansion);

// A rule as the reading of a series takes it, or none for one that libical
// could not parse (it gives no frequency then) or that counts in another
// calendar than the Gregorian one. The reading checks the rest.
std::optional<recurrence::Rule> rule_for_reading(const icalrecurrencetype& recurrence);

}  // namespace tamsa::reader

#endif  // TAMSA_STORE_READER_SERIES_H_
