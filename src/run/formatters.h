// The three date-stamp formatters of a run.
#ifndef TAMSA_RUN_FORMATTERS_H_
#define TAMSA_RUN_FORMATTERS_H_

namespace tamsa {

// Fills `jour`, `heure` and `utc`, in that order; once per run, after the
// window is fixed.
void setup_formatters();

}  // namespace tamsa

#endif  // TAMSA_RUN_FORMATTERS_H_
