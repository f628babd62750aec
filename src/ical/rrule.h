// The RRULE content line of a recurrence rule.
#ifndef TAMSA_ICAL_RRULE_H_
#define TAMSA_ICAL_RRULE_H_

#include <string>

#include "src/base/dates.h"
#include "src/base/text.h"
#include "src/store/store.h"

namespace tamsa {

// The whole line, "RRULE:" first, appended to `line`. An end date is
// stamped by `jour` for an all-day event (`journee`), by `utc` otherwise.
void rrule(const RecurrenceRule& rule, bool journee, const DateFormatter& jour,
           const DateFormatter& utc, TextBuffer& line);
std::string rrule(const RecurrenceRule& rule, bool journee, const DateFormatter& jour,
                  const DateFormatter& utc);

}  // namespace tamsa

#endif  // TAMSA_ICAL_RRULE_H_
