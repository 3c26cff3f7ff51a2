/* A model of exactly the Foundation declarations that appwarden's macOS layer
 * uses, typed as Apple's SDK types them: enumerations with their fixed
 * underlying types, nullability, lightweight generics and availability. For
 * compile checks on Linux (see doc/macos.md); written from
 * Apple's documentation pages named beside each group. The root class NSObject
 * and NSInteger come from the Objective-C runtime's own headers, which zig's
 * macOS headers hold. A build on a Mac uses the SDK and never this file. */
#ifndef HOSTUTILS_MACOS_SDK_MODEL_FOUNDATION_H_
#define HOSTUTILS_MACOS_SDK_MODEL_FOUNDATION_H_

#include <CoreFoundation/CoreFoundation.h>
#include <objc/NSObjCRuntime.h>
#include <objc/NSObject.h>

/* The caller writes typedef in front, so that word lands on the throwaway name which CF_ENUM puts
   first, and the braces after the macro fill the enumeration that CF_ENUM opens last. */
#define NS_ENUM(type, name) CF_ENUM(type, name)
/* In C++ the name becomes a plain integer type and the values belong to an unnamed enumeration, so
   A | B, an integer there, still passes as the option type without a cast. Plain Objective-C takes
   the CF_ENUM form. */
#define NS_OPTIONS(type, name) CF_OPTIONS(type, name)
/* Expands to nothing under a compiler without assume_nonnull. Elsewhere it must be paired with the
   END macro in the same file, since clang rejects a region that is still open where a file ends. */
#define NS_ASSUME_NONNULL_BEGIN CF_ASSUME_NONNULL_BEGIN
#define NS_ASSUME_NONNULL_END CF_ASSUME_NONNULL_END
/* Tells ARC that the returned pointer points into the receiver, so the receiver has to stay alive
   while the pointer is in use. Without it ARC may release the object right after the call that
   returned the pointer. */
#define NS_RETURNS_INNER_POINTER __attribute__((objc_returns_inner_pointer))

/* From here to the END macro a plain object pointer without an annotation counts as nonnull. A
   method that can answer nil must therefore say nullable, or the compile check accepts callers
   that the SDK's own types would warn about. */
NS_ASSUME_NONNULL_BEGIN

@class NSString, NSData, NSURL, NSError, NSDate, NSTimer, NSThread;

/* https://developer.apple.com/documentation/foundation/comparisonresult */
typedef NS_ENUM(NSInteger, NSComparisonResult) {
  /* Only the first value is written out; the next two count up from it to 0 and 1, so the sign of
     a result gives the order of the two operands. */
  NSOrderedAscending = -1L,
  NSOrderedSame,
  NSOrderedDescending,
};

/* https://developer.apple.com/documentation/foundation/timeinterval */
typedef double NSTimeInterval;

/* https://developer.apple.com/documentation/foundation/nscopying */
@protocol NSCopying
- (id)copyWithZone:(nullable struct _NSZone *)zone;
@end

/* https://developer.apple.com/documentation/foundation/nsfastenumeration
 * https://developer.apple.com/documentation/foundation/nsfastenumerationstate */
typedef struct {
  /* Zero on the first call of an enumeration; after that it belongs to the collection, which keeps
     its progress here between calls. */
  unsigned long state;
  /* Where the collection puts the address of the current batch, either the caller's buffer or its
     own storage. The items are not retained, hence __unsafe_unretained, so they live only as long
     as the collection holds them. */
  id __unsafe_unretained _Nullable *_Nullable itemsPtr;
  /* The loop reads the number behind this pointer before each item and raises an exception when it
     has changed, which is how changing a collection while enumerating it is caught. */
  unsigned long *_Nullable mutationsPtr;
  /* Scratch space for the collection. The compiler generates the loop against this exact layout,
     so the order, types and array length of the four fields must stay as they are. */
  unsigned long extra[5];
} NSFastEnumerationState;

/* A "for (x in collection)" loop compiles into repeated calls of this method, each handing back a
   batch of items and its size, until one returns 0. */
@protocol NSFastEnumeration
- (NSUInteger)countByEnumeratingWithState:(NSFastEnumerationState *)state
                                  objects:(id __unsafe_unretained _Nullable[_Nonnull])buffer
                                    count:(NSUInteger)len;
@end

/* NSString: https://developer.apple.com/documentation/foundation/nsstring
 * unichar: https://developer.apple.com/documentation/foundation/unichar
 * NSStringEncoding and its UTF-8 constant:
 * https://developer.apple.com/documentation/foundation/nsstringencoding
 * https://developer.apple.com/documentation/foundation/nsutf8stringencoding */
typedef unsigned short unichar;
/* An ordinary integer type and not an NS_ENUM, so the constant below, which belongs to an unnamed
   enumeration, converts to it without a cast, in Objective-C++ as well. */
typedef NSUInteger NSStringEncoding;
enum { NSUTF8StringEncoding = 4 };

/* The length counts UTF-16 units, not characters or bytes: U+1F600 has length 2 but takes 4 bytes
   in UTF-8. Both ways in take an explicit length, so a NUL inside the text does not end it. The
   nullable results are nil when the bytes are not valid in the encoding, or when the text cannot
   be converted without loss and loss is not allowed. */
@interface NSString : NSObject <NSCopying>
/* https://developer.apple.com/documentation/foundation/nsstring/length */
@property(readonly) NSUInteger length;
/* https://developer.apple.com/documentation/foundation/nsstring/init(bytes:length:encoding:) */
- (nullable instancetype)initWithBytes:(const void *)bytes
                                length:(NSUInteger)len
                              encoding:(NSStringEncoding)encoding;
/* https://developer.apple.com/documentation/foundation/nsstring/init(characters:length:) */
+ (instancetype)stringWithCharacters:(const unichar *)characters length:(NSUInteger)length;
/* https://developer.apple.com/documentation/foundation/nsstring/data(using:allowlossyconversion:)
 */
- (nullable NSData *)dataUsingEncoding:(NSStringEncoding)encoding allowLossyConversion:(BOOL)lossy;
@end

/* https://developer.apple.com/documentation/foundation/nsdata */
@interface NSData : NSObject <NSCopying>
/* https://developer.apple.com/documentation/foundation/nsdata/bytes */
@property(readonly) const void *bytes;
/* https://developer.apple.com/documentation/foundation/nsdata/length */
@property(readonly) NSUInteger length;
+ (instancetype)data;
/* https://developer.apple.com/documentation/foundation/nsdata/init(bytesnocopy:length:freewhendone:)
 */
+ (instancetype)dataWithBytesNoCopy:(void *)bytes length:(NSUInteger)length freeWhenDone:(BOOL)b;
@end

/* https://developer.apple.com/documentation/foundation/nsvalue/objctype */
@interface NSValue : NSObject <NSCopying>
@property(readonly) const char *objCType NS_RETURNS_INNER_POINTER;
@end

/* https://developer.apple.com/documentation/foundation/nsnumber: the
 * initialisers and accessors of each C type, and compare(_:). */
@interface NSNumber : NSValue
+ (NSNumber *)numberWithChar:(char)value;
+ (NSNumber *)numberWithInt:(int)value;
+ (NSNumber *)numberWithUnsignedInt:(unsigned int)value;
+ (NSNumber *)numberWithLongLong:(long long)value;
+ (NSNumber *)numberWithUnsignedLongLong:(unsigned long long)value;
+ (NSNumber *)numberWithFloat:(float)value;
+ (NSNumber *)numberWithDouble:(double)value;
+ (NSNumber *)numberWithBool:(BOOL)value;
/* YES for any number other than zero, so it cannot tell a boolean from the integer 1. That
   distinction needs the object's type, which CFGetTypeID and CFBooleanGetTypeID give. */
@property(readonly) BOOL boolValue;
/* Holds at most 2^63-1; a larger number, such as 2^63 itself, has to be read through
   unsignedLongLongValue. */
@property(readonly) long long longLongValue;
@property(readonly) unsigned long long unsignedLongLongValue;
/* A double holds whole numbers exactly only up to 2^53, so a larger integer may come back rounded. */
@property(readonly) double doubleValue;
- (NSComparisonResult)compare:(NSNumber *)otherNumber;
@end

/* https://developer.apple.com/documentation/foundation/nsarray
 * https://developer.apple.com/documentation/foundation/nsmutablearray */
@interface NSArray<__covariant ObjectType> : NSObject <NSCopying, NSFastEnumeration>
@property(readonly) NSUInteger count;
+ (instancetype)array;
/* What the literal @[...] calls:
 * https://developer.apple.com/documentation/foundation/nsarray/init(objects:count:) */
+ (instancetype)arrayWithObjects:(const ObjectType _Nonnull[_Nonnull])objects count:(NSUInteger)cnt;
@end

@interface NSMutableArray<ObjectType> : NSArray <ObjectType>
- (void)insertObject:(ObjectType)anObject atIndex:(NSUInteger)index;
@end

/* https://developer.apple.com/documentation/foundation/nsdictionary
 * https://developer.apple.com/documentation/foundation/nsmutabledictionary */
@interface NSDictionary<__covariant KeyType, __covariant ObjectType>
    : NSObject <NSCopying, NSFastEnumeration>
+ (instancetype)dictionary;
/* What the literal @{...} calls:
 * https://developer.apple.com/documentation/foundation/nsdictionary/init(objects:forkeys:count:) */
+ (instancetype)dictionaryWithObjects:(const ObjectType _Nonnull[_Nullable])objects
                              forKeys:(const KeyType<NSCopying> _Nonnull[_Nullable])keys
                                count:(NSUInteger)cnt;
- (nullable ObjectType)objectForKey:(KeyType)aKey;
@end

@interface NSMutableDictionary<KeyType, ObjectType> : NSDictionary <KeyType, ObjectType>
- (void)setObject:(ObjectType)anObject forKey:(KeyType<NSCopying>)aKey;
@end

/* https://developer.apple.com/documentation/foundation/nsurl: a file URL and
 * the path operations of the layer's canonical form. */
@interface NSURL : NSObject <NSCopying>
+ (NSURL *)fileURLWithPath:(NSString *)path;
/* The getter has its own name, so both url.fileURL and [url isFileURL] compile. */
@property(readonly, getter=isFileURL) BOOL fileURL;
@property(nullable, readonly, copy) NSString *path;
/* Splits a path together with URLByDeletingLastPathComponent: /a/b/c gives "c" here and /a/b
   there, and URLByAppendingPathComponent joins the two again. */
@property(nullable, readonly, copy) NSString *lastPathComponent;
@property(nullable, readonly, copy) NSURL *URLByDeletingLastPathComponent;
/* Removes "." and ".." components, so /a/./b becomes /a/b. */
@property(nullable, readonly, copy) NSURL *URLByStandardizingPath;
/* Meant for file URLs; a URL of another scheme comes back as it was. */
@property(nullable, readonly, copy) NSURL *URLByResolvingSymlinksInPath;
- (nullable NSURL *)URLByAppendingPathComponent:(NSString *)pathComponent;
@end

/* https://developer.apple.com/documentation/foundation/nserror/code */
@interface NSError : NSObject <NSCopying>
@property(readonly) NSInteger code;
@end

/* https://developer.apple.com/documentation/foundation/nsdate */
@interface NSDate : NSObject <NSCopying>
/* https://developer.apple.com/documentation/foundation/nsdate/timeintervalsince1970 */
@property(readonly) NSTimeInterval timeIntervalSince1970;
/* https://developer.apple.com/documentation/foundation/nsdate/init(timeintervalsincenow:) */
+ (instancetype)dateWithTimeIntervalSinceNow:(NSTimeInterval)secs;
@end

/* https://developer.apple.com/documentation/foundation/propertylistserialization
 * NSPropertyListFormat, an NS_ENUM of NSUInteger:
 * https://developer.apple.com/documentation/foundation/propertylistserialization/propertylistformat
 * NSPropertyListMutabilityOptions, NS_OPTIONS of NSUInteger, and
 * NSPropertyListReadOptions, its alias:
 * https://developer.apple.com/documentation/foundation/propertylistserialization/mutabilityoptions
 * https://developer.apple.com/documentation/foundation/propertylistserialization/readoptions */
typedef NS_OPTIONS(NSUInteger, NSPropertyListMutabilityOptions) {
  /* No bit set: the containers and strings that come back are immutable. The two values after it
     are separate bits, 1 and 2, as a set of options needs. */
  NSPropertyListImmutable = 0,
  NSPropertyListMutableContainers = 1,
  NSPropertyListMutableContainersAndLeaves = 2,
};
/* A distinct type in C++, unlike the options above, so a bare integer does not convert to it. The
   reader stores one of these values through its format argument, which lets a caller tell XML and
   binary lists from the OpenStep form after a single read. */
typedef NS_ENUM(NSUInteger, NSPropertyListFormat) {
  NSPropertyListOpenStepFormat = 1,
  NSPropertyListXMLFormat_v1_0 = 100,
  NSPropertyListBinaryFormat_v1_0 = 200,
};
typedef NSPropertyListMutabilityOptions NSPropertyListReadOptions;

/* The result is a bare id because the top-level object may be of any property-list class, so a
   caller has to check that it is a dictionary before using it as one. Nil means the data could not
   be read, and only then does the error mean anything. */
@interface NSPropertyListSerialization : NSObject
/* https://developer.apple.com/documentation/foundation/propertylistserialization/propertylist(from:options:format:)
 */
+ (nullable id)propertyListWithData:(NSData *)data
                            options:(NSPropertyListReadOptions)opt
                             format:(nullable NSPropertyListFormat *)format
                              error:(out NSError **)error API_AVAILABLE(macos(10.6));
@end

/* https://developer.apple.com/documentation/foundation/nsbundle
 * https://developer.apple.com/documentation/foundation/bundle/executableurl */
@interface NSBundle : NSObject
+ (nullable instancetype)bundleWithPath:(NSString *)path;
/* Nil when the bundle has no executable, so having an NSBundle is no promise of a program to run. */
@property(nullable, readonly, copy) NSURL *executableURL API_AVAILABLE(macos(10.6));
@end

/* https://developer.apple.com/documentation/foundation/nsthread/current
 * https://developer.apple.com/documentation/objectivec/nsobject/performselector(_:on:with:waituntildone:)
 */
@interface NSThread : NSObject
@property(class, readonly, strong) NSThread *currentThread;
@end

@interface NSObject (NSThreadPerformAdditions)
- (void)performSelector:(SEL)aSelector
               onThread:(NSThread *)thr
             withObject:(nullable id)arg
          waitUntilDone:(BOOL)wait API_AVAILABLE(macos(10.5));
@end

/* https://developer.apple.com/documentation/foundation/timer
 * https://developer.apple.com/documentation/foundation/timer/init(firedate:interval:target:selector:userinfo:repeats:)
 */
@interface NSTimer : NSObject
- (instancetype)initWithFireDate:(NSDate *)date
                        interval:(NSTimeInterval)ti
                          target:(id)t
                        selector:(SEL)s
                        userInfo:(nullable id)ui
                         repeats:(BOOL)rep;
- (void)invalidate;
@end

/* https://developer.apple.com/documentation/foundation/runloop
 * NSRunLoopMode, a string type, and its default mode:
 * https://developer.apple.com/documentation/foundation/runloop/mode
 * https://developer.apple.com/documentation/foundation/runloop/mode/default */
typedef NSString *NSRunLoopMode;
/* The alias is already a pointer type, so const here fixes the pointer and not the string it
   points to. */
extern NSRunLoopMode const NSDefaultRunLoopMode;

/* Each thread has its own current loop. A timer fires only while the loop it was added to runs in
   the timer's mode. One call of runMode:beforeDate: returns after handling a single input source
   or at the date, and returns NO at once when the mode has neither sources nor timers, so a caller
   that wants to wait until a moment has to call it repeatedly. */
@interface NSRunLoop : NSObject
@property(class, readonly, strong) NSRunLoop *currentRunLoop;
- (void)addTimer:(NSTimer *)timer forMode:(NSRunLoopMode)mode;
- (BOOL)runMode:(NSRunLoopMode)mode beforeDate:(NSDate *)limitDate;
@end

NS_ASSUME_NONNULL_END

#endif
