// Test support for the reading of TZ: a fixture that holds a zone to the
// C library's own offsets for the same value of TZ.
#ifndef TAMSA_BASE_TZ_TESTING_H_
#define TAMSA_BASE_TZ_TESTING_H_

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "src/base/civil.h"
#include "src/base/zone-from-tz.h"

namespace tamsa {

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
      const std::int64_t new_year = days_from_civil(year, 1, 1) * kDay;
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

}  // namespace tamsa

#endif  // TAMSA_BASE_TZ_TESTING_H_
