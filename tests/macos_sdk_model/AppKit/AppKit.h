/* A model of exactly the AppKit declarations that appwarden's macOS layer and
 * its Mac end-to-end test use, typed as Apple's SDK types them (nullability,
 * lightweight generics, availability), for compile checks on Linux (see
 * doc/macos.md); written from Apple's documentation pages
 * named beside each group. A build on a Mac uses the SDK and never this file. */
#ifndef HOSTUTILS_MACOS_SDK_MODEL_APPKIT_H_
#define HOSTUTILS_MACOS_SDK_MODEL_APPKIT_H_

#import <Foundation/Foundation.h>

NS_ASSUME_NONNULL_BEGIN

/* https://developer.apple.com/documentation/appkit/nsrunningapplication */
API_AVAILABLE(macos(10.6))
@interface NSRunningApplication : NSObject
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/processidentifier */
@property(readonly) pid_t processIdentifier;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/bundleidentifier */
@property(nullable, readonly, copy) NSString *bundleIdentifier;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/bundleurl */
@property(nullable, readonly, copy) NSURL *bundleURL;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/launchdate */
@property(nullable, readonly, copy) NSDate *launchDate;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/isterminated */
@property(readonly, getter=isTerminated) BOOL terminated;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/terminate() */
- (BOOL)terminate;
/* https://developer.apple.com/documentation/appkit/nsrunningapplication/init(processidentifier:) */
+ (nullable instancetype)runningApplicationWithProcessIdentifier:(pid_t)pid;
@end

/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration */
API_AVAILABLE(macos(10.15))
@interface NSWorkspaceOpenConfiguration : NSObject <NSCopying>
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/activates */
@property BOOL activates;
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/createsnewapplicationinstance
 */
@property BOOL createsNewApplicationInstance;
/* https://developer.apple.com/documentation/appkit/nsworkspace/openconfiguration/environment */
@property(copy) NSDictionary<NSString *, NSString *> *environment;
+ (instancetype)configuration;
@end

/* https://developer.apple.com/documentation/appkit/nsworkspace */
@interface NSWorkspace : NSObject
/* https://developer.apple.com/documentation/appkit/nsworkspace/shared */
@property(class, readonly, strong) NSWorkspace *sharedWorkspace;
/* https://developer.apple.com/documentation/appkit/nsworkspace/runningapplications */
@property(readonly, copy)
    NSArray<NSRunningApplication *> *runningApplications API_AVAILABLE(macos(10.6));
/* https://developer.apple.com/documentation/appkit/nsworkspace/urlforapplication(withbundleidentifier:)
 */
- (nullable NSURL *)URLForApplicationWithBundleIdentifier:(NSString *)bundleIdentifier
    API_AVAILABLE(macos(10.6));
/* Not called by the layer: macOS 12's form of the call above, declared so that
 * the check can show a call without an availability guard refused.
 * https://developer.apple.com/documentation/appkit/nsworkspace/urlsforapplications(withbundleidentifier:)
 */
- (NSArray<NSURL *> *)URLsForApplicationsWithBundleIdentifier:(NSString *)bundleIdentifier
    API_AVAILABLE(macos(12.0));
/* https://developer.apple.com/documentation/appkit/nsworkspace/openapplication(at:configuration:completionhandler:)
 */
- (void)openApplicationAtURL:(NSURL *)applicationURL
               configuration:(NSWorkspaceOpenConfiguration *)configuration
           completionHandler:(void (^_Nullable)(NSRunningApplication *_Nullable app,
                                                NSError *_Nullable error))completionHandler
    API_AVAILABLE(macos(10.15));
@end

/* https://developer.apple.com/documentation/appkit/nsapplication
 * https://developer.apple.com/documentation/appkit/nsapplication/shared
 * https://developer.apple.com/documentation/appkit/nsapplication/run() */
@interface NSApplication : NSObject
@property(class, readonly, strong) __kindof NSApplication *sharedApplication;
- (void)run;
@end

NS_ASSUME_NONNULL_END

#endif
