// Escaping of TEXT property values.
#ifndef TAMSA_ICAL_ECHAPPER_H_
#define TAMSA_ICAL_ECHAPPER_H_

#include <string>
#include <string_view>

#include "src/base/text.h"

namespace tamsa {

// The text with backslash, semicolon, comma and line feed escaped, as four
// replace-all passes in that order give it; appended to `out`.
void echapper(std::string_view text, TextBuffer& out);
std::string echapper(std::string_view text);

}  // namespace tamsa

#endif  // TAMSA_ICAL_ECHAPPER_H_
