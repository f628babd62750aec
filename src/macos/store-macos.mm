// The calendar store on macOS: the system's calendar framework. Built only
// on Apple; the Linux build never reads this file.
#include "src/store/store.h"

#import <EventKit/EventKit.h>
#import <Foundation/Foundation.h>
#include <unicode/ustring.h>

#include <string>
#include <utility>
#include <vector>

#include "src/base/text.h"

namespace tamsa {
namespace {

// A text over its whole length (a NUL does not end it), normalised as every
// backend does: invalid UTF-16 becomes U+FFFD, a NUL is dropped.
std::optional<std::string> text_of(NSString* text) {
  if (text == nil) return std::nullopt;
  const NSUInteger length = text.length;
  if (length == 0) return std::string();
  std::vector<UChar> units(length);
  [text getCharacters:reinterpret_cast<unichar*>(units.data()) range:NSMakeRange(0, length)];
  std::string utf8(length * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(utf8.data(), static_cast<int32_t>(utf8.size()), &written, units.data(),
                     static_cast<int32_t>(length), 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return std::string();
  utf8.resize(static_cast<size_t>(written));
  return normalized_text(utf8);
}

Instant instant_of_nsdate(NSDate* date) {
  return Instant(Instant::duration(date.timeIntervalSince1970 * 1000.0));
}

std::optional<std::vector<Number>> numbers_of(NSArray<NSNumber*>* numbers) {
  if (numbers == nil) return std::nullopt;
  std::vector<Number> list;
  list.reserve(numbers.count);
  for (NSNumber* number in numbers) list.emplace_back(number.longLongValue);
  return list;
}

RecurrenceRule rule_of(EKRecurrenceRule* source) {
  RecurrenceRule rule;
  rule.frequency = static_cast<std::int64_t>(source.frequency);
  rule.interval = static_cast<std::int64_t>(source.interval);
  if (source.daysOfTheWeek != nil) {
    rule.days_of_the_week.emplace();
    for (EKRecurrenceDayOfWeek* day in source.daysOfTheWeek)
      rule.days_of_the_week->push_back(
          {static_cast<std::int64_t>(day.dayOfTheWeek), static_cast<std::int64_t>(day.weekNumber)});
  }
  rule.days_of_the_month = numbers_of(source.daysOfTheMonth);
  rule.months_of_the_year = numbers_of(source.monthsOfTheYear);
  rule.set_positions = numbers_of(source.setPositions);
  if (EKRecurrenceEnd* end = source.recurrenceEnd) {
    RecurrenceEnd converted;
    if (end.endDate != nil) converted.end_date = instant_of_nsdate(end.endDate);
    converted.occurrence_count = static_cast<std::int64_t>(end.occurrenceCount);
    rule.recurrence_end = converted;
  }
  return rule;
}

// An item without a start or an end has no block: it is dropped here.
std::optional<Event> event_of(EKEvent* source) {
  if (source.startDate == nil || source.endDate == nil) return std::nullopt;
  Event item;
  item.status = static_cast<std::int64_t>(source.status);
  item.calendar_item_identifier = text_of(source.calendarItemIdentifier);
  item.title = text_of(source.title);
  item.is_all_day = source.allDay;
  item.has_recurrence_rules = source.hasRecurrenceRules;
  item.start_date = instant_of_nsdate(source.startDate);
  item.end_date = instant_of_nsdate(source.endDate);
  if (item.has_recurrence_rules && source.recurrenceRules != nil) {
    item.recurrence_rules.emplace();
    for (EKRecurrenceRule* rule in source.recurrenceRules)
      item.recurrence_rules->push_back(rule_of(rule));
  }
  item.location = text_of(source.location);
  return item;
}

// The framework's answer to an access request, as the run takes it.
void (^answer(AccessHandler completion))(BOOL, NSError*) {
  return ^(BOOL granted, NSError* error) {
    completion(granted != NO, error == nil ? std::nullopt : text_of(error.localizedDescription));
  };
}

class MacStore final : public Store {
 public:
  MacStore() : store_([[EKEventStore alloc] init]) {}

  bool operating_system_at_least(int major, int minor, int patch) const override {
    const NSOperatingSystemVersion version = {major, minor, patch};
    return [[NSProcessInfo processInfo] isOperatingSystemAtLeastVersion:version];
  }

  void request_full_access_to_events(AccessHandler completion) override {
    if (@available(macOS 14.0, *)) {
      [store_ requestFullAccessToEventsWithCompletion:answer(std::move(completion))];
    } else {
      request_access(EntityType::event, std::move(completion));
    }
  }

  void request_access(EntityType type, AccessHandler completion) override {
    [store_ requestAccessToEntityType:static_cast<EKEntityType>(type)
                           completion:answer(std::move(completion))];
  }

  EventQuery predicate_for_events(Instant start, Instant end) override { return {start, end}; }

  Matches events_matching(const EventQuery& query) override {
    @autoreleasepool {
      NSDate* start =
          [NSDate dateWithTimeIntervalSince1970:query.start.time_since_epoch().count() / 1000.0];
      NSDate* end =
          [NSDate dateWithTimeIntervalSince1970:query.end.time_since_epoch().count() / 1000.0];
      NSPredicate* predicate = [store_ predicateForEventsWithStartDate:start
                                                               endDate:end
                                                             calendars:nil];
      NSArray<EKEvent*>* events = [store_ eventsMatchingPredicate:predicate];
      if (events == nil) return {};
      Matches matches;
      matches.events.emplace();
      matches.events->reserve(events.count);
      for (EKEvent* source in events)
        if (std::optional<Event> item = event_of(source))
          matches.events->push_back(std::move(*item));
      return matches;
    }
  }

 private:
  EKEventStore* store_;
};

}  // namespace

std::unique_ptr<Store> Store::create() { return std::make_unique<MacStore>(); }

}  // namespace tamsa
