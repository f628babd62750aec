#include "src/base/tz-rule.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "src/base/tz-testing.h"

namespace tamsa {
namespace {

using TzRule = CLibrary;

TEST_F(TzRule, AgreesWithTheCLibraryOnRulesItAcceptsAndRejects) {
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

// A rule drawn from the whole grammar and a little past it. Each text is
// built by appending, as g++ 12 at -O3 takes a literal added to a temporary
// text for an overlapping copy.
std::string random_rule(std::mt19937_64& random) {
  const auto pick = [&](int from, int to) {
    return std::uniform_int_distribution<int>(from, to)(random);
  };
  const auto number = [&](int from, int to) { return std::to_string(pick(from, to)); };
  const auto name = [&] {
    std::string text;
    switch (pick(0, 5)) {
      case 0:
        text.append("<+").append(number(0, 1400)).append(">");
        break;
      case 1:
        text.append("<A").append(static_cast<size_t>(pick(0, 3)), 'b').append(">");
        break;
      case 2:
        text.append(static_cast<size_t>(pick(1, 5)), 'Q');
        break;
      default:
        text.append("STD", static_cast<size_t>(pick(2, 3))).append("T");
    }
    return text;
  };
  const auto clock = [&](int hours) {
    std::string text = pick(0, 3) == 0 ? "-" : pick(0, 3) == 0 ? "+" : "";
    text.append(number(0, hours));
    if (pick(0, 2) == 0) text.append(":").append(number(0, 61));
    if (pick(0, 4) == 0) text.append(":").append(number(0, 61));
    return text;
  };
  const auto change = [&] {
    std::string text;
    switch (pick(0, 3)) {
      case 0:
        text.append("J").append(number(0, 366));
        break;
      case 1:
        text.append(number(0, 366));
        break;
      default:
        text.append("M").append(number(1, 12)).append(".").append(number(0, 6));
        text.append(".").append(number(0, 7));
    }
    if (pick(0, 1) == 0) text.append("/").append(pick(0, 1) == 0 ? clock(170) : clock(30));
    return text;
  };
  std::string rule = name();
  rule.append(clock(26));
  if (pick(0, 5) == 0) return rule;
  rule.append(name());
  if (pick(0, 1) == 0) rule.append(clock(26));
  if (pick(0, 6) == 0) return rule;
  rule.append(",").append(change());
  if (pick(0, 6) != 0) rule.append(",").append(change());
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

TEST_F(TzRule, AgreesWithTheCLibraryOnRandomRules) {
  std::mt19937_64 random(19);
  for (int i = 0; i < 3000; ++i) {
    const std::string rule = random_rule(random);
    if (month_out_of_table(rule)) continue;
    agrees(rule, random);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tamsa
