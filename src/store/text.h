// The text services: texts are UTF-8 byte strings throughout.
#ifndef TAMSA_STORE_TEXT_H_
#define TAMSA_STORE_TEXT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace tamsa {

// Every occurrence of `target` in `text` replaced by `replacement`, matched
// byte for byte (so code point for code point in UTF-8), left to right; the
// inserted text is not searched again.
std::string replacing_occurrences(std::string_view text, std::string_view target,
                                  std::string_view replacement);

// The decimal text of a whole number: digits, "-" in front when negative.
std::string decimal_text(std::int64_t value);

// What every backend does to a text that comes from a calendar, so that the
// document is always valid UTF-8: each invalid sequence becomes U+FFFD.
std::string normalized_text(std::string_view raw);

}  // namespace tamsa

#endif  // TAMSA_STORE_TEXT_H_
