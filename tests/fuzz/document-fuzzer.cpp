// Builds calendar items from arbitrary bytes, exports them through the whole
// run over a memory store, and checks that the document stays well-formed
// whatever the items hold.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "src/base/text.h"
#include "src/run/formatters.h"
#include "src/run/run.h"
#include "src/store/store-memory.h"
#include "tests/fuzz/well-formed.h"

namespace tamsa {
namespace {

// 0001-01-01T00:00:00Z to 9999-12-31T23:59:59Z, in milliseconds.
constexpr std::int64_t kFirstMillis = -62135596800000;
constexpr std::int64_t kLastMillis = 253402300799000;

// 9999-10-01 and 9999-10-04 at 00:00 UTC: the window of 90 days from a clock
// before the first ends within the year 9999 in every zone; from a clock
// after the second it runs into the year 10000 in Paris, which no stamp can
// write, and the run must end with no date and nothing written.
constexpr Instant kWindowFitsBefore{Instant::duration(253394352000000.0)};
constexpr Instant kWindowOverrunsAfter{Instant::duration(253394611200000.0)};

// Which text of an input, counted from 0, is grown past 100 kB; one at most,
// so that an input stays quick to run.
int long_text = -1;
int texts_made = 0;

// A text as a backend hands it over: arbitrary bytes, normalised.
std::optional<std::string> fuzzed_text(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return std::nullopt;
  std::string text = normalized_text(in.ConsumeRandomLengthString(256));
  if (texts_made++ == long_text) {
    // Grown once normalised, by doubling: the renderers get the length, and
    // building it costs the fuzzer a few copies rather than most of an input.
    // Pushed, not assigned: g++ 12 at -O2 takes a literal assigned here for
    // an overlapping copy.
    if (text.empty()) text.push_back('x');
    const size_t piece = text.size();
    while (text.size() < 100000) text += text;
    text.resize((100000 + piece - 1) / piece * piece);
  }
  return text;
}

Instant fuzzed_instant(FuzzedDataProvider& in) {
  const auto millis = in.ConsumeIntegralInRange(kFirstMillis, kLastMillis);
  return Instant(Instant::duration(static_cast<double>(millis) + in.ConsumeProbability<double>()));
}

template <typename T, typename Make>
std::optional<std::vector<T>> fuzzed_list(FuzzedDataProvider& in, Make make) {
  if (in.ConsumeBool()) return std::nullopt;
  std::vector<T> list(in.ConsumeIntegralInRange(0, 4), T{0});
  for (T& element : list) element = make();
  return list;
}

// Mostly a value from the range the store gives, now and then any at all:
// the renderers' paths lie in the range, and a value outside it must still
// give a well-formed line.
std::int64_t mostly_within(FuzzedDataProvider& in, std::int64_t low, std::int64_t high) {
  if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeIntegral<std::int64_t>();
  return in.ConsumeIntegralInRange(low, high);
}

RecurrenceRule fuzzed_rule(FuzzedDataProvider& in) {
  RecurrenceRule rule;
  rule.frequency = mostly_within(in, kFrequencyDaily, kFrequencyYearly);
  rule.interval = mostly_within(in, 0, 100);
  if (!in.ConsumeBool()) {
    rule.days_of_the_week.emplace(in.ConsumeIntegralInRange(0, 4));
    // 0 and 8 are the nearest days without a code.
    for (RecurrenceDayOfWeek& day : *rule.days_of_the_week)
      day = {mostly_within(in, 0, 8), mostly_within(in, -53, 53)};
  }
  const auto within = [&](std::int64_t low, std::int64_t high) {
    return [&in, low, high] { return Number(mostly_within(in, low, high)); };
  };
  rule.days_of_the_month = fuzzed_list<Number>(in, within(-31, 31));
  rule.months_of_the_year = fuzzed_list<Number>(in, within(1, 12));
  rule.set_positions = fuzzed_list<Number>(in, within(-366, 366));
  if (in.ConsumeBool()) {
    RecurrenceEnd end;
    if (in.ConsumeBool()) end.end_date = fuzzed_instant(in);
    end.occurrence_count = mostly_within(in, 0, 1000);
    rule.recurrence_end = end;
  }
  return rule;
}

Event fuzzed_event(FuzzedDataProvider& in) {
  Event item;
  item.status = in.ConsumeIntegralInRange<std::int64_t>(-1, 4);
  if (in.ConsumeBool()) item.status = in.ConsumeIntegral<std::int64_t>();
  item.calendar_item_identifier = fuzzed_text(in);
  item.title = fuzzed_text(in);
  item.location = fuzzed_text(in);
  item.is_all_day = in.ConsumeBool();
  item.has_recurrence_rules = in.ConsumeBool();
  item.start_date = fuzzed_instant(in);
  item.end_date = fuzzed_instant(in);
  if (!in.ConsumeBool()) {
    item.recurrence_rules.emplace();
    for (int n = in.ConsumeIntegralInRange(0, 2); n > 0; --n)
      item.recurrence_rules->push_back(fuzzed_rule(in));
  }
  return item;
}

}  // namespace
}  // namespace tamsa

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tamsa;
  static const int output = memfd_create("document", 0);
  static const std::array<const char*, 5> kZones = {"Europe/Paris", "America/New_York",
                                                    "America/Santiago", "Pacific/Kiritimati",
                                                    "Asia/Kathmandu"};
  FuzzedDataProvider in(data, size);
  set_current_zone(
      *TimeZone::named(kZones[in.ConsumeIntegralInRange<size_t>(0, kZones.size() - 1)]));
  const Instant now = fuzzed_instant(in);
  long_text = in.ConsumeIntegralInRange(-1, 95);
  texts_made = 0;
  set_clock([now] { return now; });

  std::vector<Event> events;
  while (in.remaining_bytes() > 0 && events.size() < 32) events.push_back(fuzzed_event(in));
  size_t exported = 0;
  // An event that reaches the year 10000 in Paris or the current zone has
  // dates that no stamp holds.
  bool past_9999 = false;
  for (const Event& item : events) {
    if (item.status == kStatusCanceled) continue;
    ++exported;
    past_9999 = past_9999 ||
                std::max(item.start_date, item.end_date) > kYear10000InParis - std::chrono::days(2);
  }

  if (ftruncate(output, 0) != 0 || lseek(output, 0, SEEK_SET) != 0) std::abort();
  const int status = run(
      [&] {
        return std::make_unique<MemoryStore>(MemoryStore::Script{
            .timing = MemoryStore::Timing::on_the_caller, .events = std::move(events)});
      },
      output);
  const off_t written = lseek(output, 0, SEEK_END);
  if (status == kNoDate && (now >= kWindowFitsBefore || past_9999)) {
    if (written != 0) fail("bytes written with no date", std::to_string(written));
    return 0;
  }
  if (status != kExported) fail("the export failed", std::to_string(status));
  if (now > kWindowOverrunsAfter) fail("a window past the year 9999 exported", "");

  std::string document(static_cast<size_t>(written), '\0');
  if (pread(output, document.data(), document.size(), 0) != static_cast<ssize_t>(document.size()))
    std::abort();
  check(document, exported);
  return 0;
}
