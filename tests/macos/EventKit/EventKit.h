// Declarations of the calendar framework API that the macOS store uses, and
// nothing more, written from Apple's published reference, so that clang can
// type-check that file on Linux. Signatures only: nothing here is built or
// run.
#ifndef TAMSA_TESTS_MACOS_EVENTKIT_H_
#define TAMSA_TESTS_MACOS_EVENTKIT_H_

#import <Foundation/Foundation.h>

typedef NS_ENUM(NSUInteger, EKEntityType) {
  EKEntityTypeEvent,
  EKEntityTypeReminder,
};

typedef NS_ENUM(NSInteger, EKRecurrenceFrequency) {
  EKRecurrenceFrequencyDaily,
  EKRecurrenceFrequencyWeekly,
  EKRecurrenceFrequencyMonthly,
  EKRecurrenceFrequencyYearly,
};

typedef NS_ENUM(NSInteger, EKWeekday) {
  EKWeekdaySunday = 1,
  EKWeekdayMonday,
  EKWeekdayTuesday,
  EKWeekdayWednesday,
  EKWeekdayThursday,
  EKWeekdayFriday,
  EKWeekdaySaturday,
};

typedef NS_ENUM(NSInteger, EKEventStatus) {
  EKEventStatusNone = 0,
  EKEventStatusConfirmed,
  EKEventStatusTentative,
  EKEventStatusCanceled,
};

@class EKCalendar;

@interface EKObject : NSObject
@end

@interface EKRecurrenceDayOfWeek : NSObject
@property(nonatomic, readonly) EKWeekday dayOfTheWeek;
@property(nonatomic, readonly) NSInteger weekNumber;
@end

@interface EKRecurrenceEnd : NSObject
@property(nonatomic, readonly, nullable) NSDate* endDate;
@property(nonatomic, readonly) NSUInteger occurrenceCount;
@end

@interface EKRecurrenceRule : EKObject
@property(nonatomic, readonly) EKRecurrenceFrequency frequency;
@property(nonatomic, readonly) NSInteger interval;
@property(nonatomic, copy, nullable) EKRecurrenceEnd* recurrenceEnd;
@property(nonatomic, readonly, nullable) NSArray<EKRecurrenceDayOfWeek*>* daysOfTheWeek;
@property(nonatomic, readonly, nullable) NSArray<NSNumber*>* daysOfTheMonth;
@property(nonatomic, readonly, nullable) NSArray<NSNumber*>* monthsOfTheYear;
@property(nonatomic, readonly, nullable) NSArray<NSNumber*>* setPositions;
@end

@interface EKCalendarItem : EKObject
@property(nonatomic, readonly, nonnull) NSString* calendarItemIdentifier;
@property(nonatomic, copy, null_unspecified) NSString* title;
@property(nonatomic, copy, nullable) NSString* location;
@property(nonatomic, readonly) BOOL hasRecurrenceRules;
@property(nonatomic, copy, nullable) NSArray<EKRecurrenceRule*>* recurrenceRules;
@end

@interface EKEvent : EKCalendarItem
@property(nonatomic, copy, null_unspecified) NSDate* startDate;
@property(nonatomic, copy, null_unspecified) NSDate* endDate;
@property(nonatomic, getter=isAllDay) BOOL allDay;
@property(nonatomic, readonly) EKEventStatus status;
@end

typedef void (^EKEventStoreRequestAccessCompletionHandler)(BOOL granted, NSError* _Nullable error);

@interface EKEventStore : NSObject
- (void)requestFullAccessToEventsWithCompletion:
    (EKEventStoreRequestAccessCompletionHandler _Nonnull)completion
    __attribute__((availability(macos, introduced = 14.0)));
- (void)requestAccessToEntityType:(EKEntityType)entityType
                       completion:(EKEventStoreRequestAccessCompletionHandler _Nonnull)completion;
- (NSPredicate* _Nonnull)predicateForEventsWithStartDate:(NSDate* _Nonnull)startDate
                                                 endDate:(NSDate* _Nonnull)endDate
                                               calendars:(NSArray<EKCalendar*>* _Nullable)calendars;
- (NSArray<EKEvent*>* _Nonnull)eventsMatchingPredicate:(NSPredicate* _Nonnull)predicate;
@end

#endif  // TAMSA_TESTS_MACOS_EVENTKIT_H_
