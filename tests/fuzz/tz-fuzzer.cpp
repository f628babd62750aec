// Reads arbitrary bytes as a TZ value: as the one zoneinfo file of a
// private TZDIR (named in TZ, or as the posixrules of a rule without
// dates), or as a POSIX rule; the first byte picks which. Every zone's
// offsets must stay those a clock can show at every instant from 1970 to
// 9900, and its changes must be where its offsets change. With
// TAMSA_FUZZ_DIFFERENTIAL=1 in the environment, each zone's offsets from
// 1970 to 2100 must also be those the C library's localtime_r gives for the
// same value.
#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/tz-rule.h"
#include "src/base/tzif.h"
#include "src/base/zone-from-tz.h"

namespace tamsa {
namespace {

// A POSIX rule gives offsets up to 24:59:59 either way; a TZif file's
// readable ones stay under 26 hours.
constexpr std::int64_t kLeast = -89999, kMost = 93599;
constexpr std::int64_t k1970 = 0, k2100 = 4102444800, k9900 = 250245676800;

std::string folder;
bool differential = false;

std::int64_t offset(const icu::TimeZone& zone, std::int64_t t) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t raw = 0, dst = 0;
  zone.getOffset(static_cast<double>(t) * 1000, false, raw, dst, status);
  if (U_FAILURE(status)) std::abort();
  return (raw + dst) / 1000;
}

// The zone's changes from `from` on, at most `most` of them, each checked.
std::vector<std::int64_t> changes(const icu::TimeZone& zone, std::int64_t from, std::int64_t to,
                                  int most) {
  std::vector<std::int64_t> at;
  const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone);
  if (!basic) return at;
  icu::TimeZoneTransition transition;
  double date = static_cast<double>(from) * 1000;
  while (static_cast<int>(at.size()) < most && basic->getNextTransition(date, false, transition)) {
    if (transition.getTime() <= date) std::abort();  // no progress
    date = transition.getTime();
    if (date > static_cast<double>(to) * 1000) break;
    const auto t = static_cast<std::int64_t>(date / 1000);
    if (offset(zone, t) == offset(zone, t - 1)) std::abort();  // a change that changes nothing
    // Read back from the change, the same change, and before it the one before.
    icu::TimeZoneTransition back;
    if (!basic->getPreviousTransition(date, true, back) || back.getTime() != date) std::abort();
    const bool earlier = basic->getPreviousTransition(date, false, back);
    if (!at.empty() && (!earlier || back.getTime() != static_cast<double>(at.back()) * 1000))
      std::abort();
    at.push_back(t);
  }
  return at;
}

void check_range(const icu::TimeZone& zone) {
  const std::unique_ptr<icu::TimeZone> copy(zone.clone());
  if (!(*copy == zone) || !copy->hasSameRules(zone)) std::abort();
  const auto in_range = [](std::int64_t o) { return o >= kLeast && o <= kMost; };
  std::vector<std::int64_t> at = changes(zone, k1970, k9900, 24);
  // A wall-clock time near a change is read with an offset a clock shows.
  for (std::int64_t t : at) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone.getOffset(static_cast<double>(t) * 1000, true, raw, dst, status);
    if (U_FAILURE(status) || !in_range((raw + dst) / 1000)) std::abort();
  }
  for (std::int64_t t = k1970; t <= k9900; t += (k9900 - k1970) / 40) at.push_back(t);
  for (std::int64_t t : at)
    if (const std::int64_t o = offset(zone, t); !in_range(o)) {
      std::fprintf(stderr, "offset %lld at %lld\n", static_cast<long long>(o),
                   static_cast<long long>(t));
      std::abort();
    }
}

std::vector<long> c_offsets(const std::string& tz, const std::vector<std::int64_t>& at,
                            bool backwards) {
  // The C library keeps its reading while TZ stays the same, and from a
  // rule without dates keeps a summer offset that moves the next such
  // rule's changes: this one leaves it as a new process has it (0).
  setenv("TZ", "AAA1BBB0", 1);
  tzset();
  setenv("TZ", tz.c_str(), 1);
  tzset();
  std::vector<long> offsets(at.size());
  for (size_t n = 0; n < at.size(); ++n) {
    const size_t i = backwards ? at.size() - 1 - n : n;
    const auto seconds = static_cast<std::time_t>(at[i]);
    std::tm parts{};
    offsets[i] = localtime_r(&seconds, &parts) ? parts.tm_gmtoff : 0;
  }
  return offsets;
}

// Whether the C library reads a change's month from outside its table of
// months: an "M" with no month, or with 0 or more than 12.
bool month_out_of_table(std::string_view rule) {
  const std::string text(rule.substr(0, rule.find('\0')));
  for (size_t at = text.find('M'); at != std::string::npos; at = text.find('M', at + 1)) {
    unsigned short month = 0;
    if (std::sscanf(text.c_str() + at, "M%hu", &month) != 1 || month < 1 || month > 12) return true;
  }
  return false;
}

// Whether a rule names a summer time and no dates for it, which the C
// library takes from posixrules: in posixrules itself, it reads that file
// again within its own reading of it.
bool summer_without_dates(std::string_view rule) {
  const std::string_view text = rule.substr(0, rule.find_first_of(std::string_view("\0\n", 2)));
  // A comma with nothing after it names no dates either.
  const size_t comma = text.find(',');
  if (comma != std::string_view::npos && comma + 1 < text.size()) return false;
  size_t at = 0;
  if (text.starts_with('<')) {
    at = text.find('>');
    if (at == std::string_view::npos) return false;
    ++at;
  } else {
    while (at < text.size() && std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
  }
  while (at < text.size() && std::strchr("+-0123456789:", text[at])) ++at;
  return at < text.size();
}

std::int64_t big_endian(const std::uint8_t* p, size_t width) {
  std::uint64_t v = 0;
  for (size_t i = 0; i < width; ++i) v = v << 8 | p[i];
  return width == 4 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(v))
                    : static_cast<std::int64_t>(v);
}

// Whether the C library moves the changes of the posixrules file that `tz`
// takes its dates from out of order: it moves each by the difference
// between an offset of the rule and one of the file's, wrapping past either
// end of time, and then searches the table its own way. Our zone reads a
// sound file whose moved table is out of order as none.
bool moved_out_of_order(const std::string& tz) {
  if (!tz::read_zoneinfo(folder + "/posixrules")) return false;
  const tz::Rule rule = tz::read_rule(tz).rule;
  return !tz::posixrules_dates(rule.changes[0].offset, rule.changes[1].offset);
}

// Whether the C library's reading of these TZif bytes is one no zone can
// agree with: no types (it reads past its table), changes out of order (it
// searches them its own way), offsets no clock shows, a rule whose month it
// reads from outside its table, or, in posixrules (whose dates `tz` takes),
// a rule that sends it to posixrules again or changes the move puts out of
// order. A file it rejects is not one of them.
bool c_library_reads_nonsense(const std::uint8_t* data, size_t size, bool posixrules,
                              const std::string& tz) {
  size_t at = 0;
  size_t width = 4;
  std::uint64_t c[6];
  for (;;) {
    if (at > size || size - at < 44 || std::memcmp(data + at, "TZif", 4) != 0) return false;
    for (int i = 0; i < 6; ++i)
      c[i] = static_cast<std::uint64_t>(big_endian(data + at + 20 + 4 * i, 4));
    if (c[1] > c[4] || c[0] > c[4]) return false;
    const bool version = data[at + 4] != 0;
    at += 44;
    if (width == 8 || !version) break;
    width = 8;
    at += c[3] * 5 + c[4] * 6 + c[5] + c[2] * 8 + c[1] + c[0];
  }
  const std::uint64_t times = c[3], types = c[4];
  // Counts past what the file holds: the C library asks for memory for them
  // first, which the fuzzer counts as running out of it.
  if (at > size || times > size || types > size || c[5] > size || c[2] > size) return true;
  if (size < at + times * (width + 1) + types * 6) return false;
  if (types == 0) return true;
  for (std::uint64_t i = 1; i < times; ++i)
    if (big_endian(data + at + i * width, width) < big_endian(data + at + (i - 1) * width, width))
      return true;
  const size_t type_at = at + times * (width + 1);
  for (std::uint64_t i = 0; i < types; ++i) {
    const std::int64_t o = big_endian(data + type_at + i * 6, 4);
    if (o < kLeast || o > kMost) return true;
  }
  if (width == 8) {
    const size_t rule_at = type_at + types * 6 + c[5] + c[2] * 12 + c[1] + c[0];
    if (rule_at + 2 <= size) {
      const std::string_view rule(reinterpret_cast<const char*>(data) + rule_at + 1,
                                  size - rule_at - 2);
      if (month_out_of_table(rule) || (posixrules && summer_without_dates(rule))) return true;
    }
  }
  // With fewer than two types the C library takes no dates from the file.
  return posixrules && types >= 2 && moved_out_of_order(tz);
}

void compare(const std::string& tz, const icu::TimeZone& zone) {
  std::vector<std::int64_t> at;
  for (std::int64_t t : changes(zone, k1970, k2100, 24)) at.insert(at.end(), {t - 1, t});
  for (std::int64_t t = k1970; t <= k2100; t += (k2100 - k1970) / 40) at.push_back(t);
  std::sort(at.begin(), at.end());
  const std::vector<long> forwards = c_offsets(tz, at, false);
  // A rule that sends the C library to another file mid-reading changes its
  // reading from then on: where the order of questions matters, it has no
  // answer of its own.
  if (c_offsets(tz, at, true) != forwards) return;
  for (size_t i = 0; i < at.size(); ++i)
    if (offset(zone, at[i]) != forwards[i]) {
      std::fprintf(stderr, "TZ=%s at %lld: %lld here, %ld in the C library\n", tz.c_str(),
                   static_cast<long long>(at[i]), static_cast<long long>(offset(zone, at[i])),
                   forwards[i]);
      std::abort();
    }
}

}  // namespace
}  // namespace tamsa

// The C library's reading of a file with huge counts asks for that much
// memory and copes when it gets none.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/tamsa-tz-fuzz-XXXXXX";
  if (!mkdtemp(name)) std::abort();
  tamsa::folder = name;
  std::atexit([] { std::filesystem::remove_all(tamsa::folder); });
  setenv("TZDIR", name, 1);
  const char* mode = std::getenv("TAMSA_FUZZ_DIFFERENTIAL");
  tamsa::differential = mode && std::string_view(mode) == "1";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace tamsa;
  if (size == 0) return 0;
  const std::uint8_t how = data[0];
  ++data;
  --size;
  if (how & 1) {
    // A rule, read as TZ (the C library reads it up to a NUL) and alone.
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string tz(bytes.substr(0, bytes.find('\0')));
    if (std::unique_ptr<icu::TimeZone> zone = zone_of_rule(bytes)) check_range(*zone);
    if (std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz.c_str())) {
      check_range(*zone);
      if (differential && !month_out_of_table(tz)) compare(tz, *zone);
    }
    return 0;
  }
  // The file, as the one zone of TZDIR or as its posixrules (whose dates a
  // rule without any takes), written anew so that the C library reads it again.
  const std::string file = folder + (how & 8 ? "/posixrules" : "/zone");
  const std::string part = file + ".new";
  FILE* out = std::fopen(part.c_str(), "wb");
  if (!out || std::fwrite(data, 1, size, out) != size || std::fclose(out) != 0 ||
      std::rename(part.c_str(), file.c_str()) != 0)
    std::abort();
  static const char* const kWithoutDates[] = {"AAA3BBB", "EST5EDT,", "<+05>-5<+06>", "AAA3BBB-1"};
  const std::string tz = how & 8   ? kWithoutDates[(how >> 4) & 3]
                         : how & 2 ? ":zone"
                         : how & 4 ? file
                                   : "zone";
  if (std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz.c_str())) {
    check_range(*zone);
    if (differential && !c_library_reads_nonsense(data, size, how & 8, tz)) compare(tz, *zone);
  }
  std::remove(file.c_str());
  return 0;
}
