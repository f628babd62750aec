#include "src/run/state.h"

namespace tamsa {

std::unique_ptr<Store> magasin;
std::optional<std::counting_semaphore<>> fini;
bool autorise = false;
Instant debut;
Instant fin;
DateFormatter jour;
DateFormatter heure;
DateFormatter utc;
LineList lignes;

}  // namespace tamsa
