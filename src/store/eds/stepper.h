// Our own steps through the plain daily and weekly series, and the
// pruning of series that end before the window.
#ifndef TAMSA_STORE_EDS_STEPPER_H_
#define TAMSA_STORE_EDS_STEPPER_H_

#include <libecal/libecal.h>

#include "src/store/eds/occurrence.h"

namespace tamsa::eds {

// Whether every occurrence of a series ends days before the window, so
// that expanding it from its first date would find nothing. Its dates
// are compared as if in UTC, with days to spare for any zone's offset; a
// series with extra dates or an unbounded rule is always expanded.
bool ends_before_window(const CalendarContext& context, ICalComponent* series);

// The occurrences in the window of a series of plain steps: one rule of
// days or weeks, however many, with no other part, ended by a count, a
// date or nothing; no extra dates, no rule of exclusions. libecal's
// expansion takes tens of microseconds an occurrence, walks from the
// first date however long ago, and on the day after a clock change skips
// the series' time it keeps the hour the change gave the day before. Here
// the k-th occurrence is the first date plus k steps at the same wall
// time, placed by the rules of local time. False, and nothing added, for
// any other series, which libecal expands.
bool step_through(const CalendarContext& context, ICalComponent* series, Expansion& expansion);

}  // namespace tamsa::eds

#endif  // TAMSA_STORE_EDS_STEPPER_H_
