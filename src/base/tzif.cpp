#include "src/base/tzif.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tamsa::tz {
namespace {

// A file's own rule; with no dates, the US ones (the C library would read
// another file there, and from then on that file's rule for every instant).
Rule rule_of(std::string text) { return read_rule(std::move(text)).rule; }

struct File {
  FILE* f = nullptr;
  ~File() {
    if (f) std::fclose(f);
  }
  bool bytes(void* to, size_t n) { return std::fread(to, 1, n, f) == n; }
  bool skip(std::uint64_t n) {
    char buffer[4096];
    for (; n > 0; n -= std::min<std::uint64_t>(n, sizeof buffer))
      if (!bytes(buffer, static_cast<size_t>(std::min<std::uint64_t>(n, sizeof buffer))))
        return false;
    return true;
  }
  std::optional<std::int64_t> big_endian(size_t width) {
    unsigned char b[8];
    if (!bytes(b, width)) return std::nullopt;
    std::uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | b[i];
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
  }
};

struct TzifType {
  std::int64_t offset = 0;
  bool summer = false, standard_times = false, utc_times = false;
};

struct Tzif {
  std::vector<std::int64_t> times;
  std::vector<unsigned char> kinds;
  std::vector<TzifType> types;
  std::optional<std::string> rule;
};

std::optional<Tzif> tzif_of(const std::string& path) {
  File file{std::fopen(path.c_str(), "rb")};
  if (!file.f) return std::nullopt;
  struct stat status {};
  if (fstat(fileno(file.f), &status) != 0) return std::nullopt;
  int width = 4;
  std::uint64_t counts[6];  // UT flags, standard flags, leaps, times, types, characters
  for (;;) {
    char header[20];
    if (!file.bytes(header, sizeof header) || std::memcmp(header, "TZif", 4) != 0)
      return std::nullopt;
    for (std::uint64_t& count : counts) {
      const std::optional<std::int64_t> read = file.big_endian(4);
      if (!read) return std::nullopt;
      count = static_cast<std::uint64_t>(*read);  // a negative count is huge, as there
    }
    if (counts[1] > counts[4] || counts[0] > counts[4]) return std::nullopt;
    if (width == 8 || header[4] == '\0') break;
    // The 64-bit data follows the 32-bit data: skip it, counting as the C
    // library counts (with wrapping).
    width = 8;
    const std::uint64_t skip =
        counts[3] * 5 + counts[4] * 6 + counts[5] + counts[2] * 8 + counts[1] + counts[0];
    if (std::fseek(file.f, static_cast<long>(skip), SEEK_CUR) != 0) return std::nullopt;
  }
  const std::uint64_t utc_flags = counts[0], standard_flags = counts[1], leaps = counts[2],
                      times = counts[3], types = counts[4], characters = counts[5];
  // A negative count: the C library cannot allocate for it and gives up.
  constexpr std::uint64_t kMost = std::uint64_t{1} << 31;
  if (times >= kMost || types >= kMost || characters >= kMost || leaps >= kMost)
    return std::nullopt;
  std::uint64_t rule_length = 0;
  if (width == 8) {
    const long at = std::ftell(file.f);
    const std::int64_t left = static_cast<std::int64_t>(status.st_size) - at;
    const std::uint64_t data = times * 9 + types * 6 + characters + leaps * 12 + standard_flags;
    if (at < 0 || left < 0 || static_cast<std::uint64_t>(left) < data + utc_flags + 1 ||
        static_cast<std::uint64_t>(left) == data + utc_flags + 1)
      return std::nullopt;
    rule_length = static_cast<std::uint64_t>(left) - data - utc_flags - 1;
  }
  // Read one by one, so that a count past what the file holds costs no memory.
  Tzif tzif;
  for (std::uint64_t i = 0; i < times; ++i) {
    const std::optional<std::int64_t> read = file.big_endian(static_cast<size_t>(width));
    if (!read) return std::nullopt;
    tzif.times.push_back(*read);
  }
  for (std::uint64_t i = 0; i < times; ++i) {
    const int kind = std::fgetc(file.f);
    if (kind == EOF || static_cast<std::uint64_t>(kind) >= types) return std::nullopt;
    tzif.kinds.push_back(static_cast<unsigned char>(kind));
  }
  for (std::uint64_t i = 0; i < types; ++i) {
    const std::optional<std::int64_t> offset = file.big_endian(4);
    if (!offset) return std::nullopt;
    const int summer = std::fgetc(file.f), name = std::fgetc(file.f);
    if (summer != 0 && summer != 1) return std::nullopt;
    if (name < 0 || static_cast<std::uint64_t>(name) > characters) return std::nullopt;
    tzif.types.push_back({*offset, summer == 1});
  }
  // The names and leap seconds must be there, though no offset depends on them.
  if (!file.skip(characters + leaps * static_cast<std::uint64_t>(width + 4))) return std::nullopt;
  for (std::uint64_t i = 0; i < standard_flags + utc_flags; ++i) {
    const int flag = std::fgetc(file.f);
    if (flag == EOF) return std::nullopt;
    TzifType& type = tzif.types[i < standard_flags ? i : i - standard_flags];
    (i < standard_flags ? type.standard_times : type.utc_times) = flag != 0;
  }
  if (width == 8) {
    // The rule sits between a newline and the file's last byte, whatever it is.
    std::string rule(rule_length, '\0');
    if (std::fgetc(file.f) == '\n' &&
        std::fread(rule.data(), 1, rule.size() - 1, file.f) == rule.size() - 1) {
      rule.resize(std::strlen(rule.c_str()));
      if (!rule.empty()) tzif.rule = rule;
    }
  }
  return tzif;
}

// The reading of a TZif file's table and rule. A file with no types of
// offset, with changes out of order or with an offset of more than a day
// is no zone: the C library would read past its table, search the changes
// in an order of its own, or give an offset no clock shows.
std::optional<Reading> reading_of(const Tzif& tzif) {
  if (tzif.types.empty() || !std::is_sorted(tzif.times.begin(), tzif.times.end()))
    return std::nullopt;
  for (const TzifType& type : tzif.types)
    if (type.offset <= -90000 || type.offset >= 93600) return std::nullopt;
  Reading reading;
  reading.times = tzif.times;
  for (unsigned char kind : tzif.kinds) reading.offsets.push_back(tzif.types[kind].offset);
  // Before the first change: the first type of standard time, else the first.
  const auto standard = std::find_if(tzif.types.begin(), tzif.types.end(),
                                     [](const TzifType& t) { return !t.summer; });
  reading.initial = (standard == tzif.types.end() ? tzif.types.front() : *standard).offset;
  // The rule covers what lies past the last change: with none, nothing.
  if (tzif.rule && !tzif.times.empty()) reading.rule = rule_of(*tzif.rule);
  return reading;
}

}  // namespace

std::string tzdir() {
  const char* folder = std::getenv("TZDIR");
  return folder && *folder ? folder : kDatabase;
}

std::int64_t Reading::offset_at(std::int64_t t) const {
  if (times.empty()) return rule ? rule->offset_at(t) : initial;
  if (t < times.front()) return initial;
  if (t >= times.back()) return rule ? rule->offset_at(t) : offsets.back();
  const auto next = std::upper_bound(times.begin(), times.end(), t);
  return offsets[static_cast<size_t>(next - times.begin()) - 1];
}

// Nothing comes before the first instant of time to change from.
bool Reading::changes_at(std::int64_t t) const {
  return t != std::numeric_limits<std::int64_t>::min() && offset_at(t) != offset_at(t - 1);
}

std::optional<std::int64_t> Reading::next_change(std::int64_t from) const {
  // A file's times reach 2^63, past the years its rule can count.
  for (auto i = std::lower_bound(times.begin(), times.end(), from);
       i != times.end() && *i <= kFarthest; ++i)
    if (changes_at(*i)) return *i;
  if (!rule || rule->fixed() || (!times.empty() && times.back() >= kFarthest)) return std::nullopt;
  const std::int64_t start = times.empty() ? from : std::max(from, times.back() + 1);
  // The days of a year repeat every 400 years.
  for (std::int64_t year = utc_year(start), last = year + 401; year <= last; ++year)
    for (std::int64_t c : rule->candidates(year))
      if (c >= start && changes_at(c)) return c;
  return std::nullopt;
}

std::optional<std::int64_t> Reading::previous_change(std::int64_t to) const {
  if (rule && !rule->fixed() && (times.empty() || to > times.back())) {
    const std::int64_t floor =
        times.empty() ? std::numeric_limits<std::int64_t>::min() : times.back();
    for (std::int64_t year = utc_year(to), last = year - 401; year >= last; --year) {
      const std::array<std::int64_t, 3> at = rule->candidates(year);
      for (auto c = at.rbegin(); c != at.rend(); ++c)
        if (*c <= to && *c > floor && changes_at(*c)) return *c;
      if (at[0] <= floor) break;
    }
  }
  for (auto i = std::upper_bound(times.begin(), times.end(), to); i != times.begin();)
    if (changes_at(*--i)) return *i;
  return std::nullopt;
}

bool Reading::constant() const {
  return times.empty() && (!rule || rule->fixed()) &&
         (rule ? rule->changes[0].offset : initial) == 0;
}

std::optional<Reading> read_zoneinfo(const std::string& path) {
  const std::optional<Tzif> tzif = tzif_of(path);
  if (!tzif) return std::nullopt;
  return reading_of(*tzif);
}

// The dates of TZDIR's "posixrules" file, moved as the C library moves
// them: by the difference between the given offsets and those of the file,
// the wrong way (adding it where it should take it off); for a change out
// of summer time the file's summer offset counts as 0, which is what a
// process that has read no such rule before holds (`date`, for one). Past
// its table the file's own rule applies, with its own offsets.
std::optional<Reading> posixrules_dates(std::int64_t standard, std::int64_t summer) {
  std::optional<Tzif> tzif = tzif_of(tzdir() + "/posixrules");
  if (!tzif || tzif->types.size() < 2) return std::nullopt;
  // The file's standard offset: that of the last standard type its changes
  // go to.
  std::int64_t rule_standard = tzif->kinds.empty() ? tzif->types.front().offset : 0;
  for (size_t i = tzif->kinds.size(); i-- > 0;)
    if (!tzif->types[tzif->kinds[i]].summer) {
      rule_standard = tzif->types[tzif->kinds[i]].offset;
      break;
    }
  const std::int64_t rule_summer = 0;
  bool was_summer = false;
  for (size_t i = 0; i < tzif->times.size(); ++i) {
    const TzifType type = tzif->types[tzif->kinds[i]];
    tzif->kinds[i] = type.summer;
    // The C library's sum wraps around past either end of time, which sends
    // a change from one end to the other; it is done here as unsigned, where
    // wrapping is defined.
    if (!type.utc_times) {
      const std::int64_t moved =
          was_summer && !type.standard_times ? summer - rule_summer : standard - rule_standard;
      tzif->times[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(tzif->times[i]) +
                                                 static_cast<std::uint64_t>(moved));
    }
    was_summer = type.summer;
  }
  tzif->types.resize(2);
  tzif->types[0] = {standard, false};
  tzif->types[1] = {summer, true};
  return reading_of(*tzif);
}

}  // namespace tamsa::tz
