#include "src/store/zone-from-tz.h"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/tztrans.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/store/fast-dates.h"

namespace tamsa {
namespace {

// Sets TZ for the C library and puts the process's value back after.
class CLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
  }
  void TearDown() override {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // The C library's offsets at `instants` under this TZ, in seconds east.
  static std::vector<long> c_offsets(const std::string& tz, const std::vector<std::int64_t>& at) {
    // The C library keeps its reading while TZ stays the same, and from a
    // rule without dates keeps a summer offset that moves the next such
    // rule's changes: this one leaves it as a new process has it (0).
    setenv("TZ", "AAA1BBB0", 1);
    tzset();
    setenv("TZ", tz.c_str(), 1);
    tzset();
    std::vector<long> offsets;
    for (std::int64_t t : at) {
      const auto seconds = static_cast<std::time_t>(t);
      std::tm parts{};
      localtime_r(&seconds, &parts);
      offsets.push_back(parts.tm_gmtoff);
    }
    return offsets;
  }

  static long offset(const icu::TimeZone& zone, std::int64_t t) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t raw = 0, dst = 0;
    zone.getOffset(static_cast<double>(t) * 1000, false, raw, dst, status);
    EXPECT_TRUE(U_SUCCESS(status));
    return (raw + dst) / 1000;
  }

  // Instants from 1970 to 2100: random ones, each new year, and a second
  // either side of each change the zone says it has.
  static std::vector<std::int64_t> instants(const icu::TimeZone& zone, std::mt19937_64& random) {
    constexpr std::int64_t kFirst = 0, kLast = 4102444800;  // 1970 to 2100
    std::vector<std::int64_t> at;
    std::uniform_int_distribution<std::int64_t> any(kFirst, kLast);
    for (int i = 0; i < 100; ++i) at.push_back(any(random));
    // The C library reads each UTC year's changes on their own.
    for (int year = 1970; year <= 2100; year += 3) {
      const std::int64_t new_year = days_from_civil(year, 1, 1) * 86400;
      at.insert(at.end(), {new_year - 1, new_year});
    }
    const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(&zone);
    icu::TimeZoneTransition transition;
    double from = static_cast<double>(kFirst) * 1000;
    for (int n = 0; basic && n < 400 && basic->getNextTransition(from, false, transition); ++n) {
      from = transition.getTime();
      if (from > static_cast<double>(kLast) * 1000) break;
      const auto t = static_cast<std::int64_t>(from / 1000);
      at.insert(at.end(), {t - 1, t, t + 1});
    }
    return at;
  }

  // Compares the zone of `tz` with the C library at many instants.
  static void agrees(const std::string& tz, std::mt19937_64& random) {
    const std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz.c_str());
    ASSERT_NE(zone, nullptr) << "TZ=" << tz;
    const std::vector<std::int64_t> at = instants(*zone, random);
    const std::vector<long> expected = c_offsets(tz, at);
    for (size_t i = 0; i < at.size(); ++i)
      ASSERT_EQ(offset(*zone, at[i]), expected[i]) << "TZ=" << tz << " at " << at[i];
  }

 private:
  std::optional<std::string> saved_;
};

using ZoneFromTz = CLibrary;

TEST_F(ZoneFromTz, AgreesWithTheCLibraryOnRulesItAcceptsAndRejects) {
  const char* const cases[] = {
      "AAA3BBB,10,40",                    // zero-based days, which count February 29
      "AAA3BBB,J10,J340",                 // days that never count it
      "AAA3BBB,59,60",                    // around February 29
      "AAA3BBB,0/0,365/0",                // the first day, and the 366th
      "EST5DT",                           // a summer name of two letters: rejected
      "EST5EDT,M3.2.0",                   // no end
      "EST5EDT,",                         // a comma and nothing
      "EST5EDT4,M3.2.0/2:30:30,M11.1.0",  // seconds in the time of a change
      "IST-2IDT,M2.4.4/26,M10.5.0",       // past midnight: the next day
      "AAA3BBB,M2.5.0,M10.5.0",           // February's last week
      "AAA3BBB,M2.5.6/167,M11.5.0/-167",  // a week either way
      "<-02>2<-01>,M3.5.0/-1,M10.5.0/0",  // before the day begins
      "<+13>-13<+14>,M9.5.0/25,M4.1.0/4", "<+0330>-3:30<+0430>,J79/24,J263/24",
      "IST-1GMT0,M10.5.0,M3.5.0/1",  // summer time behind standard time
      "AAA-13BBB,0/-13,364/13",      // changes in another UTC year
      "AAA24:59:59BBB,J1,J365",      // the largest offset
      "AAA25BBB-25,J100,J200",       // held to 24 hours
      "EST+5EDT-4",
      "AAA5:99BBB,J10,J20",  // minutes held to 59
      "EST5EDT,M3.2.9,M11.1.0", "EST5EDT,M3.0.0,M11.1.0", "EST5EDT,M3.2.0,M11.1.9",
      "EST5EDT,J0,J100", "EST5EDT,366,100", "EST5EDT,M3.2.0/,M11.1.0", "EST5EDT,M3.2.0/x,M11.1.0",
      "EST5EDT;M3.2.0", "EST5x", "EST", "ES5", "<ES>5", "<+5>5", "5", "", ":", "Not/AZone",
      "AAA3BBB",  // dates from TZDIR's posixrules
      "AAA3BBB2,", "AAA5BBB", "AAA3BBB2:30,J60/1,J300/1:30",
      "AAA-10BBB,M10.1.0,M4.1.0/3",  // the southern hemisphere
      "CET-1CEST,M3.5.0,M10.5.0/3", ":CET-1CEST,M3.5.0,M10.5.0/3", "CET-1CEST,M3.5.0",
      "<+0530>-5:30", "EST5", "XYZ",
      // The database, in every spelling.
      "Europe/Paris", "America/New_York", ":America/New_York",
      "/usr/share/zoneinfo/America/New_York", ":/usr/share/zoneinfo/America/New_York",
      "/usr/share/zoneinfo/posix/Europe/Paris", "US/Eastern",
      "/usr/share/zoneinfo/Australia/Lord_Howe",
      "right/Europe/Paris",  // leap seconds: the same offsets
      "Asia/Almaty",         // +05 since 2024, where ICU's own copy has +06
  };
  std::mt19937_64 random(22);
  for (const char* tz : cases) agrees(tz, random);
}

// A rule drawn from the whole grammar and a little past it.
std::string random_rule(std::mt19937_64& random) {
  const auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  const auto name = [&] {
    switch (pick(0, 5)) {
      case 0:
        return std::string("<+") + std::to_string(pick(0, 1400)) + ">";
      case 1:
        return std::string("<A") + std::string(static_cast<size_t>(pick(0, 3)), 'b') + ">";
      case 2:
        return std::string(static_cast<size_t>(pick(1, 5)), 'Q');
      default:
        return std::string("STD").substr(0, static_cast<size_t>(pick(2, 3))) + "T";
    }
  };
  const auto clock = [&](int hours) {
    std::string text = pick(0, 3) == 0 ? "-" : pick(0, 3) == 0 ? "+" : "";
    text += std::to_string(pick(0, hours));
    if (pick(0, 2) == 0) text += ":" + std::to_string(pick(0, 61));
    if (pick(0, 4) == 0) text += ":" + std::to_string(pick(0, 61));
    return text;
  };
  const auto change = [&] {
    std::string text;
    switch (pick(0, 3)) {
      case 0:
        text = "J" + std::to_string(pick(0, 366));
        break;
      case 1:
        text = std::to_string(pick(0, 366));
        break;
      default:
        text = "M" + std::to_string(pick(1, 12)) + "." + std::to_string(pick(0, 6)) + "." +
               std::to_string(pick(0, 7));
    }
    if (pick(0, 1) == 0) text += "/" + (pick(0, 1) == 0 ? clock(170) : clock(30));
    return text;
  };
  std::string rule = name() + clock(26);
  if (pick(0, 5) == 0) return rule;
  rule += name();
  if (pick(0, 1) == 0) rule += clock(26);
  if (pick(0, 6) == 0) return rule;
  rule += "," + change();
  if (pick(0, 6) != 0) rule += "," + change();
  // Now and then a stray character where the reading may stop.
  if (pick(0, 5) == 0)
    rule.insert(static_cast<size_t>(pick(0, static_cast<int>(rule.size()))), 1,
                ",/.:+-<>x0 "[pick(0, 10)]);
  return rule;
}

// Whether the C library reads a change's month from outside its table of
// months (an "M" with no month, 0 or past 12): no answer to agree with.
bool month_out_of_table(const std::string& rule) {
  for (size_t at = rule.find('M'); at != std::string::npos; at = rule.find('M', at + 1)) {
    unsigned short month = 0;
    if (std::sscanf(rule.c_str() + at, "M%hu", &month) != 1 || month < 1 || month > 12) return true;
  }
  return false;
}

TEST_F(ZoneFromTz, AgreesWithTheCLibraryOnRandomRules) {
  std::mt19937_64 random(19);
  for (int i = 0; i < 3000; ++i) {
    const std::string rule = random_rule(random);
    if (month_out_of_table(rule)) continue;
    agrees(rule, random);
    if (HasFatalFailure()) return;
  }
}

// Zoneinfo files outside the database are read, table and rule, as the C
// library reads them; a file it cannot read leaves the value to be read as
// a rule.
TEST_F(ZoneFromTz, AgreesWithTheCLibraryOnZoneinfoFiles) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("tamsa-tzif-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::mt19937_64 random(8536);
  for (const char* name : {"America/New_York", "Europe/Dublin", "Australia/Lord_Howe",
                           "America/Sao_Paulo", "Asia/Tehran", "Pacific/Apia", "Etc/GMT-14"}) {
    std::ifstream in(std::string("/usr/share/zoneinfo/") + name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    const std::string copy = (folder / "whole").string(), cut = (folder / "cut").string(),
                      bare = (folder / "bare").string();
    std::ofstream(copy, std::ios::binary) << bytes;
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    // The same without the rule past its table.
    std::ofstream(bare, std::ios::binary)
        << bytes.substr(0, bytes.rfind('\n', bytes.size() - 2)) << "\n\n";
    for (const std::string& tz : {copy, ":" + cut, bare}) {
      agrees(tz, random);
      if (HasFatalFailure()) break;
    }
  }
  // A file with no changes keeps its first type: its rule is never read.
  std::ifstream in("/usr/share/zoneinfo/Etc/UTC", std::ios::binary);
  std::string utc((std::istreambuf_iterator<char>(in)), {});
  const std::string unchanging = (folder / "unchanging").string();
  std::ofstream(unchanging, std::ios::binary)
      << utc.substr(0, utc.rfind("UTC0")) << "AAA1BBB,J1,J365\n";
  agrees(unchanging, random);
  // A count of changes no file holds: nothing is set aside for them.
  const std::string huge = (folder / "huge").string();
  std::ofstream(huge, std::ios::binary) << std::string("TZif") + std::string(28, '\0') +
                                               "\x7f\xff\xff\xff" + std::string(3, '\0') + "\x01" +
                                               std::string(3, '\0') + "\x04";
  agrees(huge, random);
  std::filesystem::remove_all(folder);
}

TEST_F(ZoneFromTz, GivesEachChangeWhereTheOffsetChanges) {
  for (const char* tz : {"AAA3BBB,10,40", "IST-2IDT,M2.4.4/26,M10.5.0", "<+13>-13<+14>,0/0,J365/25",
                         // Cut short after its last day, which then changes at midnight:
                         // summer time from a second before each UTC new year, which the
                         // next year's changes end again.
                         "AAA24:59:59BBB,0/-26,364<13"}) {
    const std::unique_ptr<icu::TimeZone> zone = zone_from_tz(tz);
    const auto& basic = dynamic_cast<const icu::BasicTimeZone&>(*zone);
    icu::TimeZoneTransition next, previous;
    double from = 0;
    for (int n = 0; n < 60; ++n) {
      ASSERT_TRUE(basic.getNextTransition(from, false, next)) << tz;
      const auto t = static_cast<std::int64_t>(next.getTime() / 1000);
      EXPECT_NE(offset(*zone, t - 1), offset(*zone, t)) << tz << " at " << t;
      // The offset holds from the change before up to this one, which the
      // change before it precedes.
      if (n > 0) {
        EXPECT_EQ(offset(*zone, static_cast<std::int64_t>(from / 1000)), offset(*zone, t - 1))
            << tz << " at " << t;
        ASSERT_TRUE(basic.getPreviousTransition(next.getTime(), false, previous)) << tz;
        EXPECT_EQ(previous.getTime(), from) << tz;
      }
      ASSERT_TRUE(basic.getPreviousTransition(next.getTime(), true, previous)) << tz;
      EXPECT_EQ(previous.getTime(), next.getTime()) << tz;
      from = next.getTime();
    }
  }
}

}  // namespace
}  // namespace tamsa
