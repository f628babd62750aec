// The adapter to libecal's expansion of an item's occurrences, for the
// series that our own steps do not take.
#ifndef TAMSA_STORE_EDS_EXPANSION_H_
#define TAMSA_STORE_EDS_EXPANSION_H_

#include <libecal/libecal.h>

#include "src/store/eds/occurrence.h"

namespace tamsa::eds {

// Adds the occurrences of `item` in the window that libecal expands.
void generate(const CalendarContext& context, ICalComponent* item, Expansion expansion);

}  // namespace tamsa::eds

#endif  // TAMSA_STORE_EDS_EXPANSION_H_
