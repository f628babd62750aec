// What the store records of an item, read from libical: its rules, its
// texts and its status.
#ifndef TAMSA_STORE_READER_RECORDS_H_
#define TAMSA_STORE_READER_RECORDS_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/store/reader/zones.h"
#include "src/store/store.h"

namespace tamsa::reader {

// Reads a BY list of libical, which ends at the first unused slot.
template <typename Read>
std::vector<short> by_list(ICalRecurrence* recurrence, int size, Read read) {
  std::vector<short> values;
  for (int i = 0; i < size; ++i) {
    const short value = read(recurrence, static_cast<guint>(i));
    if (value == I_CAL_RECURRENCE_ARRAY_MAX) break;
    values.push_back(value);
  }
  return values;
}

// Whether a rule counts in the Gregorian calendar, as one that names no
// scale does: a calendar of another scale counts its months and days
// otherwise, and neither the record nor the reading can follow it.
bool gregorian(const icalrecurrencetype& recurrence);

// The store's record of a rule, or none for a rule it cannot hold: one of
// a frequency under a day, with parts that it has no field for, of another
// calendar scale, or one that iCalendar does not allow though libical
// takes it. Writing such a rule as another, or as it stands, would state a
// wrong recurrence or one that a reader drops with its event; its
// occurrences are exported all the same.
std::optional<RecurrenceRule> rule_of(ICalRecurrence* recurrence, const Zones& zones);

// The records of a series' rules, those the store can hold.
std::vector<RecurrenceRule> rules_of(ICalComponent* series, const Zones& zones);

// A text of libical's as the store holds it, or none for no text.
std::optional<std::string> text(const char* value);

// The store's status of an item.
std::int64_t status_of(icalcomponent* item);

// Whether an item is an occurrence detached from its series: it names the
// occurrence it replaces.
bool is_detached(ICalComponent* item);

// Whether an item is a series of its own: it has rules or added dates.
bool recurs(ICalComponent* item);

}  // namespace tamsa::reader

#endif  // TAMSA_STORE_READER_RECORDS_H_
