// Zoneinfo (TZif) files as the C library reads them, and the offsets a
// zone's reading gives: a file's table of changes and, past its last
// change, the file's rule.
#ifndef TAMSA_BASE_TZIF_H_
#define TAMSA_BASE_TZIF_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/base/tz-rule.h"

namespace tamsa::tz {

// The system's database, which ICU holds under the same names.
inline constexpr const char* kDatabase = "/usr/share/zoneinfo";

// The folder of zoneinfo files TZ names: TZDIR, or the system's database.
std::string tzdir();

// Instants past this many seconds either way (a million years) hold the
// offset there: no change beyond is sought, however far a file's go.
inline constexpr std::int64_t kFarthest = std::int64_t{1} << 45;

// A zone's offsets as the C library reads them: a table of changes from a
// TZif file, and past its last change the file's rule; a POSIX rule alone
// has no table.
struct Reading {
  std::vector<std::int64_t> times;
  std::vector<std::int64_t> offsets;  // in force from each time on
  std::int64_t initial = 0;           // before the first
  std::optional<Rule> rule;

  std::int64_t offset_at(std::int64_t t) const;
  // The first change of offset at `from` or after it, up to kFarthest.
  std::optional<std::int64_t> next_change(std::int64_t from) const;
  // The last change of offset at `to` or before it.
  std::optional<std::int64_t> previous_change(std::int64_t to) const;
  // At UTC all the time.
  bool constant() const;
  bool operator==(const Reading&) const = default;

 private:
  bool changes_at(std::int64_t t) const;
};

// The reading of a TZif file, table and rule; none where the C library
// would not read it or would read no zone from it.
std::optional<Reading> read_zoneinfo(const std::string& path);

// The dates that TZDIR's "posixrules" file gives a rule with none, with
// the rule's own standard and summer offsets.
std::optional<Reading> posixrules_dates(std::int64_t standard, std::int64_t summer);

}  // namespace tamsa::tz

#endif  // TAMSA_BASE_TZIF_H_
