#include "src/base/zone-from-tz.h"

#include <gtest/gtest.h>
#include <unicode/basictz.h>
#include <unicode/tztrans.h>

#include <cstdint>
#include <memory>

#include "src/base/tz-testing.h"

namespace tamsa {
namespace {

using ZoneFromTz = CLibrary;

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