// What the session bus says of the stores' services, asked before any store
// module is opened, so that a run maps the libraries of those alone. Plain
// C++ to its callers; GIO inside, which the tool holds for this alone on
// Linux.
#ifndef TAMSA_STORE_SESSION_BUS_H_
#define TAMSA_STORE_SESSION_BUS_H_

#include <optional>
#include <string>
#include <vector>

#include "src/store/bound.h"
#include "src/store/choice.h"

namespace tamsa {

// For each of `names`, whether it has an owner on the session bus and
// whether the bus would start its owner on demand: questions to the bus
// itself, which starts nothing to answer them. None when the session names
// no bus, or its bus does not answer within `length` of running time.
std::optional<std::vector<OnBus>> ask_session_bus(const std::vector<std::string>& names,
                                                  Clock::duration length);

}  // namespace tamsa

#endif  // TAMSA_STORE_SESSION_BUS_H_
