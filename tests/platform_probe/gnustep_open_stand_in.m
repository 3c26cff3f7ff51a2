/* The open call for the probe's GNUstep build: GNUstep has no
 * openApplicationAtURL:configuration:completionHandler: and no
 * NSWorkspaceOpenConfiguration. This one answers as the platform does for a bundle
 * it cannot open: later, on another thread, with no application and an error. It
 * lets the probe show that the layer's completion handler and run loop work
 * together; it says nothing about opening an application. */
#import <Foundation/Foundation.h>

#include <Block.h>
#include <pthread.h>
#include <unistd.h>

@implementation NSWorkspaceOpenConfiguration
+ (instancetype)configuration {
  return [[self alloc] init];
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

typedef void (^OpenCompletion)(NSRunningApplication *, NSError *);

/* A thread of its own, as the platform's concurrent queue is; registered with
 * GNUstep, which wants to know every thread that sends messages. Blocks are not
 * objects to GCC's runtime, so the handler travels as a plain pointer. */
static void *ReportFailureLater(void *handler) {
  GSRegisterCurrentThread();
  NSAutoreleasePool *pool = [[NSAutoreleasePool alloc] init];
  usleep(100000);
  OpenCompletion report = (OpenCompletion)handler;
  report(nil, [NSError errorWithDomain:NSCocoaErrorDomain code:4 userInfo:nil]);
  Block_release(report);
  [pool release];
  GSUnregisterCurrentThread();
  return NULL;
}

@implementation NSWorkspace (ProbeOpenStandIn)
- (void)openApplicationAtURL:(NSURL *)applicationURL
               configuration:(NSWorkspaceOpenConfiguration *)configuration
           completionHandler:(OpenCompletion)completionHandler {
  pthread_t thread;
  void *handler = (void *)Block_copy(completionHandler);
  if (pthread_create(&thread, NULL, ReportFailureLater, handler) == 0) {
    pthread_detach(thread);
  } else {
    Block_release(handler);
  }
}
@end
