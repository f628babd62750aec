// What the store records of an item, read from libical: its rules, its
// texts and its status.
#ifndef TAMSA_READER_RECORDS_H_
#define TAMSA_READER_RECORDS_H_

#include <libical-glib/libical-glib.h>
#include <libical/ical.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/reader/zones.h"
#include "src/recurrence/recurrence.h"
#include "src/store/store.h"

namespace tamsa::reader {

// A rule as the reading of a series takes it, or none for one that libical
// could not parse (it gives no frequency then), that counts in another
// calendar than the Gregorian one, or that names a leap month, which the
// Gregorian calendar has none of. recurrence::readable checks the rest.
std::optional<recurrence::Rule> rule_for_reading(const icalrecurrencetype& recurrence);

// The store's record of a rule that the reading walks, or none for a rule it
// cannot hold: one of a frequency under a day, with parts that it has no
// field for, or one that iCalendar does not allow though the reading takes
// it. Writing such a rule as another, or as it stands, would state a wrong
// recurrence or one that a reader drops with its event; its occurrences are
// exported all the same.
std::optional<RecurrenceRule> record_of(const recurrence::Rule& rule, const Zones& zones);

// The rules of a series, each read once: those that its occurrences are
// walked by, readable for its start, and the records of those of its RRULEs
// that the store can hold.
struct SeriesRules {
  std::vector<recurrence::Rule> rules, exclusion_rules;
  std::vector<RecurrenceRule> records;
};
SeriesRules rules_of(icalcomponent* series, const Zones& zones);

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

#endif  // TAMSA_READER_RECORDS_H_
