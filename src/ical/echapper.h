// Escaping of TEXT property values.
#ifndef TAMSA_ICAL_ECHAPPER_H_
#define TAMSA_ICAL_ECHAPPER_H_

#include <string>
#include <string_view>

namespace tamsa {

// Backslash, semicolon, comma and line feed escaped, in that order.
std::string echapper(std::string_view texte);

}  // namespace tamsa

#endif  // TAMSA_ICAL_ECHAPPER_H_
