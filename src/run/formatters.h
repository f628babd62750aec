// The three date-stamp formatters of a run.
#ifndef TAMSA_RUN_FORMATTERS_H_
#define TAMSA_RUN_FORMATTERS_H_

#include "src/base/dates.h"

namespace tamsa {

// 10000-01-01 00:00 in Paris (UTC+1 in winter): `heure` writes four-digit
// years, and no instant from here on has a stamp.
inline constexpr Instant kYear10000InParis{Instant::duration(253402297200000.0)};

// Fills `jour`, `heure` and `utc`, in that order; once per run, after the
// window is fixed.
void setup_formatters();

}  // namespace tamsa

#endif  // TAMSA_RUN_FORMATTERS_H_
