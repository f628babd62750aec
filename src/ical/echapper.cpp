#include "src/ical/echapper.h"

#include "src/store/text.h"

namespace tamsa {

std::string echapper(std::string_view texte) {
  // Backslashes first, so that only the ones already in the text double.
  // Matching is by code point: a line feed after a carriage return is
  // escaped too, so no value can ever break its line.
  std::string resultat = replacing_occurrences(texte, "\\", "\\\\");
  resultat = replacing_occurrences(resultat, ";", "\\;");
  resultat = replacing_occurrences(resultat, ",", "\\,");
  return replacing_occurrences(resultat, "\n", "\\n");
}

}  // namespace tamsa
