/* The stand-ins of appkit_stand_ins.h, for GNUstep on Linux only. Each models
 * what Apple's documentation says of the interface it stands in for:
 *  - NSRunningApplication
 *    (https://developer.apple.com/documentation/appkit/nsrunningapplication):
 *    processIdentifier, bundleIdentifier, bundleURL, launchDate ("nil if the
 *    app was not launched by Launch Services"), terminated, and terminate,
 *    which "attempts to quit the receiver normally" and returns whether the
 *    request was sent; here a SIGTERM to a test's own process.
 *  - NSWorkspace runningApplications and NSRunningApplication
 *    runningApplicationWithProcessIdentifier: (nil when no application has
 *    that process identifier): the applications registered.
 *  - NSWorkspace openApplicationAtURL:configuration:completionHandler:
 *    (https://developer.apple.com/documentation/appkit/nsworkspace/openapplication(at:configuration:completionhandler:)):
 *    returns at once and calls the handler, "executed on a concurrent queue",
 *    with the running application or an error; and
 *    NSWorkspaceOpenConfiguration, whose settings are kept but change nothing.
 *  - CFGetTypeID and CFBooleanGetTypeID
 *    (https://developer.apple.com/documentation/corefoundation/cfboolean): a
 *    boolean of a property list is one of the two CFBoolean objects, which
 *    [NSNumber numberWithBool:] gives on a Mac; GNUstep's NSNumber likewise
 *    keeps one shared object for each boolean, which stands in for them.
 * GNUstep on Debian runs on GCC's Objective-C runtime, which has no ARC, so
 * references are kept by hand: each registered application is retained by the
 * registry, which lives for the whole run, so that the layer (written for ARC
 * and built here without it) may hold one without retaining it; each
 * application retains its identifier, URL and date and releases them when it
 * goes; a completion handler is copied (Block_copy) before it is kept past the
 * call, which copies what it captured, and released (Block_release) once
 * called, or at once when it is never to be called. */
#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

#include <Block.h>
#include <math.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "../macos_rules/proc_stat.h"
#include "appkit_stand_ins.h"

typedef void (^OpenCompletion)(NSRunningApplication *, NSError *);

@interface StandInRunningApplication : NSRunningApplication {
  pid_t pid_;
  NSString *identifier_;
  NSURL *bundleURL_;
  NSDate *launchDate_;
  int terminateRequests_;
}
- (id)initWithProcessIdentifier:(pid_t)pid
               bundleIdentifier:(NSString *)identifier
                      bundleURL:(NSURL *)url
                     launchDate:(NSDate *)date;
- (int)terminateRequests;
@end

@implementation StandInRunningApplication
- (id)initWithProcessIdentifier:(pid_t)pid
               bundleIdentifier:(NSString *)identifier
                      bundleURL:(NSURL *)url
                     launchDate:(NSDate *)date {
  if ((self = [super init]) != nil) {
    pid_ = pid;
    identifier_ = [identifier copy];
    bundleURL_ = [url retain];
    launchDate_ = [date retain];
  }
  return self;
}
- (void)dealloc {
  [identifier_ release];
  [bundleURL_ release];
  [launchDate_ release];
  [super dealloc];
}
- (pid_t)processIdentifier {
  return pid_;
}
- (NSString *)bundleIdentifier {
  return identifier_;
}
- (NSURL *)bundleURL {
  return bundleURL_;
}
- (NSDate *)launchDate {
  return launchDate_;
}
- (BOOL)isTerminated {
  return ProcessHasExited(pid_);
}
- (BOOL)terminate {
  ++terminateRequests_;
  return kill(pid_, SIGTERM) == 0;
}
- (int)terminateRequests {
  return terminateRequests_;
}
@end

static NSMutableArray *Registry(void) {
  static NSMutableArray *registry = nil;
  if (registry == nil) registry = [[NSMutableArray alloc] init];
  return registry;
}

static StandInRunningApplication *ApplicationOfProcess(pid_t pid) {
  for (StandInRunningApplication *application in Registry()) {
    if (application.processIdentifier == pid) return application;
  }
  return nil;
}

void StandInAddRunningApplication(pid_t pid, const char *bundle_identifier, const char *bundle_path,
                                  double launch_date) {
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  NSDate *date = isnan(launch_date) ? nil : [NSDate dateWithTimeIntervalSince1970:launch_date];
  StandInRunningApplication *application = [[StandInRunningApplication alloc]
      initWithProcessIdentifier:pid
               bundleIdentifier:[NSString stringWithUTF8String:bundle_identifier]
                      bundleURL:[NSURL fileURLWithPath:[NSString stringWithUTF8String:bundle_path]]
                     launchDate:date];
  [Registry() addObject:application];
  [application release];
  [pool release];
}

int StandInTerminateRequests(pid_t pid) { return [ApplicationOfProcess(pid) terminateRequests]; }

@implementation NSWorkspaceOpenConfiguration
+ (instancetype)configuration {
  return [[[self alloc] init] autorelease];
}
- (BOOL)activates {
  return YES;
}
- (void)setActivates:(BOOL)activates {
}
- (BOOL)createsNewApplicationInstance {
  return NO;
}
- (void)setCreatesNewApplicationInstance:(BOOL)creates {
}
- (NSDictionary *)environment {
  return [NSDictionary dictionary];
}
- (void)setEnvironment:(NSDictionary *)environment {
}
- (id)copyWithZone:(NSZone *)zone {
  return [self retain];
}
@end

static enum StandInOpenOutcome open_outcome = kStandInOpenFails;
static pid_t open_pid = 0;
static double open_delay = 0.1;
static int open_reports = 0;
static pthread_mutex_t open_lock = PTHREAD_MUTEX_INITIALIZER;

void StandInSetOpenOutcome(enum StandInOpenOutcome outcome, pid_t pid, double delay) {
  pthread_mutex_lock(&open_lock);
  open_outcome = outcome;
  open_pid = pid;
  open_delay = delay;
  pthread_mutex_unlock(&open_lock);
}

int StandInOpenReports(void) {
  pthread_mutex_lock(&open_lock);
  const int reports = open_reports;
  pthread_mutex_unlock(&open_lock);
  return reports;
}

/* One report to make, later. */
struct PendingReport {
  OpenCompletion handler; /* copied */
  BOOL application;
  BOOL error;
  pid_t pid;
  double delay;
};

static void Report(OpenCompletion handler, BOOL application, BOOL error, pid_t pid) {
  handler(application ? ApplicationOfProcess(pid) : nil,
          error ? [NSError errorWithDomain:NSCocoaErrorDomain code:4 userInfo:nil] : nil);
  pthread_mutex_lock(&open_lock);
  ++open_reports;
  pthread_mutex_unlock(&open_lock);
}

/* A thread of its own, as the system's concurrent queue is; registered with
 * GNUstep, which wants to know every thread that sends messages. Blocks are not
 * objects to GCC's runtime, so the report travels as a plain pointer. */
static void *ReportLater(void *argument) {
  struct PendingReport *pending = argument;
  GSRegisterCurrentThread();
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  usleep((useconds_t)(pending->delay * 1e6));
  Report(pending->handler, pending->application, pending->error, pending->pid);
  Block_release(pending->handler);
  free(pending);
  [pool release];
  GSUnregisterCurrentThread();
  return NULL;
}

@implementation NSWorkspace (StandInOpenRequest)
- (void)openApplicationAtURL:(NSURL *)applicationURL
               configuration:(NSWorkspaceOpenConfiguration *)configuration
           completionHandler:(OpenCompletion)completionHandler {
  pthread_mutex_lock(&open_lock);
  const enum StandInOpenOutcome outcome = open_outcome;
  const pid_t pid = open_pid;
  const double delay = open_delay;
  pthread_mutex_unlock(&open_lock);
  switch (outcome) {
    case kStandInOpenThrows:
      [NSException raise:NSInternalInconsistencyException
                  format:@"the stand-in's open request fails"];
      return;
    case kStandInOpenNeverReports:
      return;
    case kStandInOpenReportsWithinTheCall:
      Report(completionHandler, YES, NO, pid);
      return;
    default:
      break;
  }
  struct PendingReport *pending = calloc(1, sizeof *pending);
  pending->handler = Block_copy(completionHandler);
  pending->application = outcome != kStandInOpenFails;
  pending->error = outcome != kStandInOpenSucceeds;
  pending->pid = pid;
  pending->delay = delay;
  pthread_t thread;
  if (pthread_create(&thread, NULL, ReportLater, pending) == 0) {
    pthread_detach(thread);
  } else {
    Block_release(pending->handler);
    free(pending);
  }
}
@end

/* NSWorkspace and NSRunningApplication implement these in GNUstep and answer
 * nothing there; the stand-ins take their place. */
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wobjc-protocol-method-implementation"
@implementation NSWorkspace (StandInRunningApplications)
- (NSArray *)runningApplications {
  return [[Registry() copy] autorelease];
}
@end

@implementation NSRunningApplication (StandInRunningApplications)
+ (id)runningApplicationWithProcessIdentifier:(pid_t)pid {
  return ApplicationOfProcess(pid);
}
@end
#pragma clang diagnostic pop

enum { kBooleanTypeId = 21, kOtherTypeId = 1 };

CFTypeID CFBooleanGetTypeID(void) { return kBooleanTypeId; }

CFTypeID CFGetTypeID(CFTypeRef object) {
  id value = (id)object;
  return value == [NSNumber numberWithBool:YES] || value == [NSNumber numberWithBool:NO]
             ? kBooleanTypeId
             : kOtherTypeId;
}
