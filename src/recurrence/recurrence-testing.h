// What the tests of the recurrence engine measure of its work, kept out of
// its header: no caller has a use for it.
#ifndef TAMSA_RECURRENCE_RECURRENCE_TESTING_H_
#define TAMSA_RECURRENCE_RECURRENCE_TESTING_H_

#include <cstdint>

namespace tamsa::recurrence {

// The periods and candidates that rules have walked in this process so far,
// counted as each walk ends.
std::int64_t walked_steps();

}  // namespace tamsa::recurrence

#endif  // TAMSA_RECURRENCE_RECURRENCE_TESTING_H_
