#include "src/base/zone-from-tz.h"

#include <unicode/basictz.h>
#include <unicode/tzrule.h>
#include <unicode/tztrans.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "src/base/civil.h"
#include "src/base/tz-rule.h"
#include "src/base/tzif.h"

namespace tamsa {
namespace {

namespace fs = std::filesystem;

using tz::kFarthest;
using tz::Reading;

icu::UnicodeString unicode(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// The zone with this database identifier, when ICU has it.
std::unique_ptr<icu::TimeZone> database_zone(std::string_view identifier) {
  std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(unicode(identifier)));
  if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
  return zone;
}

std::unique_ptr<icu::TimeZone> utc() { return database_zone("UTC"); }

UDate udate(std::int64_t seconds) { return static_cast<double>(seconds) * 1000.0; }

std::int64_t seconds_of(UDate date) {
  if (std::isnan(date)) return 0;
  const double seconds = std::floor(date / 1000.0);
  return static_cast<std::int64_t>(std::clamp(seconds, -double(kFarthest), double(kFarthest)));
}

class CLibraryZone final : public icu::BasicTimeZone {
 public:
  CLibraryZone(const icu::UnicodeString& id, Reading reading)
      : icu::BasicTimeZone(id), reading_(std::move(reading)) {}

  CLibraryZone* clone() const override { return new CLibraryZone(*this); }
  bool operator==(const icu::TimeZone& other) const override {
    const auto* zone = dynamic_cast<const CLibraryZone*>(&other);
    return zone && icu::TimeZone::operator==(other) && zone->reading_ == reading_;
  }
  UBool hasSameRules(const icu::TimeZone& other) const override {
    const auto* zone = dynamic_cast<const CLibraryZone*>(&other);
    return zone && zone->reading_ == reading_;
  }
  UClassID getDynamicClassID() const override { return &class_id; }

  // Every offset is given whole, as its raw part.
  void getOffset(UDate date, UBool local, int32_t& raw, int32_t& dst,
                 UErrorCode& status) const override {
    if (U_FAILURE(status)) return;
    if (local) {
      getOffsetFromLocal(date, UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_LATTER, raw, dst, status);
      return;
    }
    raw = millis(reading_.offset_at(seconds_of(date)));
    dst = 0;
  }
  void getOffsetFromLocal(UDate date, UTimeZoneLocalOption skipped, UTimeZoneLocalOption repeated,
                          int32_t& raw, int32_t& dst, UErrorCode& status) const override {
    if (U_FAILURE(status)) return;
    const std::int64_t wall = seconds_of(date);
    const std::int64_t before = reading_.offset_at(wall - kDay);
    const std::int64_t after = reading_.offset_at(wall + kDay);
    const bool before_holds = reading_.offset_at(wall - before) == before;
    const bool after_holds = reading_.offset_at(wall - after) == after;
    const auto latter = [](UTimeZoneLocalOption option) { return (option & 0x0C) == 0x0C; };
    std::int64_t offset = before;
    if (before_holds && after_holds)
      offset = latter(repeated) ? std::min(before, after) : std::max(before, after);
    else if (after_holds)
      offset = after;
    else if (!before_holds)
      offset = latter(skipped) ? after : before;
    raw = millis(offset);
    dst = 0;
  }
  // Fields of local standard time, as the oldest of ICU's interfaces gives them.
  int32_t getOffset(uint8_t, int32_t year, int32_t month, int32_t day, uint8_t, int32_t time,
                    UErrorCode& status) const override {
    if (U_FAILURE(status)) return 0;
    const std::int64_t wall = days_from_civil(year, month + 1, day) * kDay + time / 1000;
    return CLibraryZone::millis(reading_.offset_at(wall - reading_.offset_at(wall)));
  }
  int32_t getOffset(uint8_t era, int32_t year, int32_t month, int32_t day, uint8_t weekday,
                    int32_t millis, int32_t, UErrorCode& status) const override {
    return getOffset(era, year, month, day, weekday, millis, status);
  }
  void setRawOffset(int32_t) override {}
  int32_t getRawOffset() const override {
    const Reading& r = reading_;
    return millis(r.rule              ? r.rule->changes[0].offset
                  : r.offsets.empty() ? r.initial
                                      : r.offsets.back());
  }
  UBool useDaylightTime() const override { return false; }
  UBool inDaylightTime(UDate, UErrorCode&) const override { return false; }

  UBool getNextTransition(UDate base, UBool inclusive,
                          icu::TimeZoneTransition& result) const override {
    if (std::isnan(base)) return false;
    std::int64_t from = seconds_of(base);
    if (!(inclusive && udate(from) == base)) ++from;
    const std::optional<std::int64_t> at = reading_.next_change(from);
    if (!at || *at > kFarthest) return false;
    return transition(*at, result);
  }
  UBool getPreviousTransition(UDate base, UBool inclusive,
                              icu::TimeZoneTransition& result) const override {
    if (std::isnan(base)) return false;
    std::int64_t to = seconds_of(base);
    if (!inclusive && udate(to) == base) --to;
    const std::optional<std::int64_t> at = reading_.previous_change(to);
    if (!at || *at < -kFarthest) return false;
    return transition(*at, result);
  }
  int32_t countTransitionRules(UErrorCode&) const override { return 0; }
  void getTimeZoneRules(const icu::InitialTimeZoneRule*& initial, const icu::TimeZoneRule* rules[],
                        int32_t& count, UErrorCode& status) const override {
    (void)rules;
    initial = nullptr;
    count = 0;
    if (U_SUCCESS(status)) status = U_UNSUPPORTED_ERROR;
  }

 private:
  static int32_t millis(std::int64_t seconds) { return static_cast<int32_t>(seconds * 1000); }

  bool transition(std::int64_t at, icu::TimeZoneTransition& result) const {
    const icu::InitialTimeZoneRule from(u"before", millis(reading_.offset_at(at - 1)), 0);
    const icu::InitialTimeZoneRule to(u"after", millis(reading_.offset_at(at)), 0);
    result.setTime(udate(at));
    result.setFrom(from);
    result.setTo(to);
    return true;
  }

  static char class_id;  // its address tells the class
  Reading reading_;
};

char CLibraryZone::class_id = 0;

std::unique_ptr<icu::TimeZone> zone_of(std::string_view id, Reading reading) {
  // A zone at UTC all the time is UTC, by the name the database gives it.
  if (reading.constant()) return utc();
  return std::make_unique<CLibraryZone>(unicode(id), std::move(reading));
}

// A TZ value that names no file: its rule, or where it names a summer time
// and no dates, those of TZDIR's "posixrules" file when it reads.
Reading reading_of_rule(std::string_view text) {
  const tz::ReadRule read = tz::read_rule(std::string(text));
  if (read.without_dates) {
    const tz::Rule& rule = read.rule;
    if (std::optional<Reading> dates =
            tz::posixrules_dates(rule.changes[0].offset, rule.changes[1].offset))
      return std::move(*dates);
  }
  Reading reading;
  reading.rule = read.rule;
  return reading;
}

// The name ICU knows a zoneinfo file of the system's database by: the name
// given, or that of the file it resolves to.
std::optional<std::string> database_name(const fs::path& file, std::string_view name) {
  const char* folder = std::getenv("TZDIR");
  if (!name.empty() && name.front() != '/' && (!folder || !*folder) && database_zone(name))
    return std::string(name);
  std::error_code error;
  const fs::path real = fs::canonical(file, error);
  const fs::path root = fs::canonical(tz::kDatabase, error);
  if (real.empty() || root.empty()) return std::nullopt;
  const fs::path relative = real.lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || !database_zone(relative.string()))
    return std::nullopt;
  return relative.string();
}

// The zone of a zoneinfo file as the C library reads it, under its
// database name where it has one: ICU's own copy of the database may be
// older than the system's (Almaty left +06 in 2024).
std::unique_ptr<icu::TimeZone> zone_of_file(const std::string& file, std::string_view name,
                                            Reading reading) {
  if (const std::optional<std::string> known = database_name(file, name))
    return std::make_unique<CLibraryZone>(unicode(*known), std::move(reading));
  return zone_of(name, std::move(reading));
}

}  // namespace

std::unique_ptr<icu::TimeZone> zone_of_rule(std::string_view rule) {
  return zone_of(rule, reading_of_rule(rule));
}

std::unique_ptr<icu::TimeZone> zone_from_tz(const char* tz) {
  // Unset: the system's zone, named as ICU names the host's; UTC without one.
  if (!tz) {
    constexpr const char* kSystem = "/etc/localtime";
    std::optional<Reading> reading = tz::read_zoneinfo(kSystem);
    if (!reading) return utc();
    const std::unique_ptr<icu::TimeZone> host(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (host && *host != icu::TimeZone::getUnknown()) host->getID(id);
    std::string name;
    id.toUTF8String(name);
    return zone_of_file(kSystem, name.empty() ? kSystem : name, std::move(*reading));
  }
  std::string_view value(tz);
  // An empty TZ is UTC; so is a bare colon.
  if (value.empty()) return utc();
  if (value.front() == ':') value.remove_prefix(1);
  if (value.empty()) return utc();

  const std::string file =
      value.front() == '/' ? std::string(value) : tz::tzdir() + "/" + std::string(value);
  if (std::optional<Reading> reading = tz::read_zoneinfo(file))
    return zone_of_file(file, value, std::move(*reading));
  // What is no zoneinfo file is a rule; what reads as no rule is UTC.
  return zone_of_rule(value);
}

}  // namespace tamsa