// The checks of a document that every fuzz target makes: whatever the
// calendars held, the tool writes a well-formed document or none.
#ifndef TAMSA_TESTS_FUZZ_WELL_FORMED_H_
#define TAMSA_TESTS_FUZZ_WELL_FORMED_H_

#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace tamsa {

[[noreturn]] inline void fail(const char* why, std::string_view line) {
  std::fprintf(stderr, "%s: %.*s\n", why, static_cast<int>(std::min<size_t>(line.size(), 200)),
               line.data());
  std::abort();
}

inline bool valid_utf8(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || U_SUCCESS(status);
}

// The frame, the lines a block may hold, and `exported` blocks.
inline void check(std::string_view document, size_t exported) {
  if (document.empty() || document.back() != '\n') fail("no final LF", document);
  document.remove_suffix(1);
  if (document.find('\0') != std::string_view::npos) fail("NUL in the document", "");
  if (!valid_utf8(document)) fail("invalid UTF-8", "");

  static constexpr std::array<std::string_view, 14> kPrefixes = {"BEGIN:VCALENDAR",
                                                                 "VERSION:2.0",
                                                                 "PRODID:-//Oskel//Tamsa//FR",
                                                                 "END:VCALENDAR",
                                                                 "BEGIN:VEVENT",
                                                                 "END:VEVENT",
                                                                 "UID:",
                                                                 "SUMMARY:",
                                                                 "DTSTART;VALUE=DATE:",
                                                                 "DTEND;VALUE=DATE:",
                                                                 "DTSTART;TZID=Europe/Paris:",
                                                                 "DTEND;TZID=Europe/Paris:",
                                                                 "RRULE:",
                                                                 "LOCATION:"};
  std::vector<std::string_view> lines;
  for (size_t from = 0;;) {
    const size_t at = document.find("\r\n", from);
    lines.push_back(document.substr(from, at == std::string_view::npos ? at : at - from));
    if (at == std::string_view::npos) break;
    from = at + 2;
  }
  bool in_event = false;
  size_t events = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    // Values keep a bare CR, which no reader takes for a line end; a LF, and
    // so a CR LF, never stands inside a line.
    if (line.find('\n') != std::string_view::npos) fail("line break inside a line", line);
    bool known = false;
    for (std::string_view prefix : kPrefixes) known = known || line.starts_with(prefix);
    if (!known) fail("unknown line", line);
    const bool frame = i < 3 || i + 1 == lines.size();
    if (frame != (line.starts_with("BEGIN:VCALENDAR") || line.starts_with("VERSION:") ||
                  line.starts_with("PRODID:") || line.starts_with("END:VCALENDAR")))
      fail("frame line out of place", line);
    if (line == "BEGIN:VEVENT") {
      if (in_event) fail("nested VEVENT", line);
      in_event = true;
      ++events;
    } else if (line == "END:VEVENT") {
      if (!in_event) fail("END:VEVENT without BEGIN", line);
      in_event = false;
    } else if (!frame && !in_event) {
      fail("property outside a VEVENT", line);
    }
  }
  if (in_event) fail("unclosed VEVENT", "");
  if (events != exported) fail("wrong number of blocks", "");
}

}  // namespace tamsa

#endif  // TAMSA_TESTS_FUZZ_WELL_FORMED_H_
