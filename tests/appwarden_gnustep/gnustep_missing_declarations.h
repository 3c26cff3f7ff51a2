/* The few macOS interfaces that appwarden's macOS layer calls and GNUstep does not
 * declare, so that the layer builds against GNUstep's headers on Linux (the gnustep
 * preset, cmake/toolchains/gnustep.cmake). Each declaration is written from the Apple
 * developer documentation page named beside it, with the signature and availability
 * given there. Only what the layer calls is declared; on a Mac the SDK's headers are
 * used and this file is not. */
#ifndef HOSTUTILS_CHECK_MACOS_GNUSTEP_MISSING_DECLARATIONS_H_
#define HOSTUTILS_CHECK_MACOS_GNUSTEP_MISSING_DECLARATIONS_H_

#import <AppKit/NSRunningApplication.h>
#import <AppKit/NSWorkspace.h>
#import <Foundation/Foundation.h>

/* NSWorkspaceOpenConfiguration, macOS 10.15:
 * https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration */
@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>
/* https://developer.apple.com/documentation/appkit/nsworkspaceopenconfiguration/configuration */
+ (instancetype)configuration;
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/activates */
@property BOOL activates;
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/createsnewapplicationinstance
 */
@property BOOL createsNewApplicationInstance;
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/environment
 * (NSDictionary<NSString *, NSString *>; the default is an empty dictionary) */
@property(copy) NSDictionary *environment;
@end

/* Core Foundation, which GNUstep does not have; on a Mac <Foundation/Foundation.h>
 * brings it. CFTypeRef and CFTypeID:
 * https://developer.apple.com/documentation/corefoundation/cftyperef
 * https://developer.apple.com/documentation/corefoundation/cftypeid */
#ifdef __cplusplus
extern "C" {
#endif
typedef const void *CFTypeRef;
typedef unsigned long CFTypeID;
/* https://developer.apple.com/documentation/corefoundation/cfgettypeid(_:) */
CFTypeID CFGetTypeID(CFTypeRef cf);
/* https://developer.apple.com/documentation/corefoundation/cfbooleangettypeid() */
CFTypeID CFBooleanGetTypeID(void);
#ifdef __cplusplus
}
#endif

@interface NSWorkspace (HostutilsDeclaredFromAppleDocumentation)
/* macOS 10.6:
 * https://developer.apple.com/documentation/appkit/nsworkspace/urlforapplication(withbundleidentifier:)
 */
- (NSURL *)URLForApplicationWithBundleIdentifier:(NSString *)bundleIdentifier;
/* macOS 10.15; the handler runs on a concurrent queue:
 * https://developer.apple.com/documentation/appkit/nsworkspace/openapplication(at:configuration:completionhandler:)
 */
- (void)openApplicationAtURL:(NSURL *)applicationURL
               configuration:(NSWorkspaceOpenConfiguration *)configuration
           completionHandler:(void (^)(NSRunningApplication *app, NSError *error))completionHandler;
@end

#endif
