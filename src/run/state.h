// The run's module state. Each global is set once by the run sequence (the
// line list only grows) and lives until the process ends.
#ifndef TAMSA_RUN_STATE_H_
#define TAMSA_RUN_STATE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <semaphore>

#include "src/base/dates.h"
#include "src/run/line-list.h"
#include "src/store/store.h"

namespace tamsa {

inline constexpr std::int64_t JOURS = 90;  // length of the export window, in days

extern std::unique_ptr<Store> magasin;                 // the calendar store
extern std::optional<std::counting_semaphore<>> fini;  // signalled by the access handler
extern bool autorise;                                  // the store's answer
extern Instant debut;                                  // the window: [debut, fin)
extern Instant fin;
extern DateFormatter jour;   // dates, in the current zone
extern DateFormatter heure;  // wall-clock date-times in Europe/Paris
extern DateFormatter utc;    // UTC date-times
extern LineList lignes;      // the document, line by line

}  // namespace tamsa

#endif  // TAMSA_RUN_STATE_H_
