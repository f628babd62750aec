// Declarations of the Foundation API that the macOS store uses, and nothing
// more, written from Apple's published reference, so that clang can
// type-check that file on Linux. Signatures only: nothing here is built or
// run.
#ifndef TAMSA_TESTS_MACOS_FOUNDATION_H_
#define TAMSA_TESTS_MACOS_FOUNDATION_H_

#if defined(__arm64__) || defined(__aarch64__)
typedef bool BOOL;
#else
typedef signed char BOOL;
#endif
#define YES ((BOOL)1)
#define NO ((BOOL)0)
#define nil nullptr

typedef long NSInteger;
typedef unsigned long NSUInteger;
typedef double NSTimeInterval;
typedef unsigned short unichar;

#define NS_ENUM(type, name) \
  enum name : type name;    \
  enum name : type

typedef struct _NSRange {
  NSUInteger location;
  NSUInteger length;
} NSRange;
NSRange NSMakeRange(NSUInteger loc, NSUInteger len);

typedef struct {
  NSInteger majorVersion;
  NSInteger minorVersion;
  NSInteger patchVersion;
} NSOperatingSystemVersion;

typedef struct {
  unsigned long state;
  id __unsafe_unretained _Nullable* _Nullable itemsPtr;
  unsigned long* _Nullable mutationsPtr;
  unsigned long extra[5];
} NSFastEnumerationState;

@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState* _Nonnull)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

__attribute__((objc_root_class))
@interface NSObject
+ (instancetype _Nonnull)alloc;
- (instancetype _Nonnull)init;
@end

@interface NSString : NSObject
@property(readonly) NSUInteger length;
- (void)getCharacters:(unichar* _Nonnull)buffer range:(NSRange)range;
@end

@interface NSDate : NSObject
@property(readonly) NSTimeInterval timeIntervalSince1970;
+ (instancetype _Nonnull)dateWithTimeIntervalSince1970:(NSTimeInterval)secs;
@end

@interface NSNumber : NSObject
@property(readonly) long long longLongValue;
@end

@interface NSArray<__covariant ObjectType> : NSObject <NSFastEnumeration>
@property(readonly) NSUInteger count;
@end

@interface NSError : NSObject
@property(readonly, copy) NSString* _Nonnull localizedDescription;
@end

@interface NSPredicate : NSObject
@end

@interface NSProcessInfo : NSObject
@property(class, readonly, strong) NSProcessInfo* _Nonnull processInfo;
- (BOOL)isOperatingSystemAtLeastVersion:(NSOperatingSystemVersion)version;
@end

#endif  // TAMSA_TESTS_MACOS_FOUNDATION_H_
