#include "src/ical/echapper.h"

namespace tamsa {

void echapper(std::string_view texte, std::string& sortie) {
  // One pass gives what the four give in order: no pass looks for what a
  // later one inserts, and only backslashes already in the text double.
  // Matching is by code point (bytes of UTF-8): a line feed after a carriage
  // return is escaped too, so no value can ever break its line.
  size_t debut = 0;
  for (size_t i = 0; i < texte.size(); ++i) {
    const char c = texte[i];
    if (c != '\\' && c != ';' && c != ',' && c != '\n') continue;
    sortie.append(texte, debut, i - debut);
    sortie += '\\';
    sortie += c == '\n' ? 'n' : c;
    debut = i + 1;
  }
  sortie.append(texte, debut);
}

std::string echapper(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  echapper(texte, sortie);
  return sortie;
}

}  // namespace tamsa
