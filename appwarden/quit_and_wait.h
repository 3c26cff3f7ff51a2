// "quit" asks each listed process that is still the same live process to quit
// in the normal way and answers at once; "wait" watches the listed processes
// until none is left or a time limit of 1 to 120 seconds runs out. Neither
// looks at a process that the request does not list, and neither sends anything
// stronger than a quit request.
#ifndef APPWARDEN_QUIT_AND_WAIT_H_
#define APPWARDEN_QUIT_AND_WAIT_H_

#include "platform/platform.h"
#include "request_document.h"
#include "response_envelope.h"

namespace appwarden {

// Limits of "wait", in seconds; both ends accepted.
inline constexpr double kShortestWaitSeconds = 1.0;
inline constexpr double kLongestWaitSeconds = 120.0;
// The pause between two looks at the listed processes.
inline constexpr double kWaitPauseSeconds = 0.1;

// Asks every matched process of "processes" to terminate, in list order,
// without stopping at a refusal; "requested" is the AND of the answers (true
// when none matched). Exit status 0.
Reply QuitHandler(const RequestDocument& request,
                  platform::Workspace& workspace);

// Refuses a "timeoutMs" outside the limits with the failure envelope and exit
// status 2 before looking at any process. Otherwise polls (test, pause,
// deadline) and answers "closed" true as soon as a test finds no listed process
// live, false when the deadline has passed after a pause. Exit status 0.
Reply WaitHandler(const RequestDocument& request,
                  platform::Workspace& workspace);

}  // namespace appwarden

#endif  // APPWARDEN_QUIT_AND_WAIT_H_
