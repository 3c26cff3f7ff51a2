/* Stand-ins for what the macOS layer asks of AppKit and Core Foundation and
 * GNUstep cannot answer, so that the layer's application half runs on GNUstep:
 * running applications a test registers, the open request with the outcome a
 * test chooses, and CFBoolean's type. The functions here are the tests' handle
 * on them; none is Apple's. */
#ifndef TESTS_APPWARDEN_GNUSTEP_APPKIT_STAND_INS_H_
#define TESTS_APPWARDEN_GNUSTEP_APPKIT_STAND_INS_H_

#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Registers a running application for process `pid`, listed by NSWorkspace
 * runningApplications and found by NSRunningApplication
 * runningApplicationWithProcessIdentifier:, for the rest of the run. Its
 * launchDate is `launch_date` seconds since 1970, or nil when that is NaN; it
 * is terminated once the process has exited; terminate sends it SIGTERM. */
void StandInAddRunningApplication(pid_t pid, const char *bundle_identifier,
                                  const char *bundle_path, double launch_date);

/* How many times terminate was sent to the application of `pid`. */
int StandInTerminateRequests(pid_t pid);

/* What openApplicationAtURL:configuration:completionHandler: does. */
enum StandInOpenOutcome {
  /* After `delay`, on a thread of its own: the application of `pid`. */
  kStandInOpenSucceeds,
  /* After `delay`, on a thread of its own: no application and an error. */
  kStandInOpenFails,
  /* After `delay`, on a thread of its own: the application and an error. */
  kStandInOpenReportsBoth,
  /* Never calls the handler. */
  kStandInOpenNeverReports,
  /* Calls the handler with the application before the call returns, on the
   * caller's thread. */
  kStandInOpenReportsWithinTheCall,
  /* Raises an exception instead. */
  kStandInOpenThrows,
};
/* The outcome of every later open request, and the application (`pid`, which
 * must be registered) and delay it reports with. Until set: an error after a
 * tenth of a second. */
void StandInSetOpenOutcome(enum StandInOpenOutcome outcome, pid_t pid,
                           double delay);

/* How many open requests have called their handler so far. */
int StandInOpenReports(void);

#ifdef __cplusplus
}
#endif

#endif /* TESTS_APPWARDEN_GNUSTEP_APPKIT_STAND_INS_H_ */
