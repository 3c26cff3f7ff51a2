// "open": asks the platform to open the bundle that the request names (start
// it, or report it as it is when it already runs) and answers whether the
// platform confirmed that within 25 seconds. The platform reports on a thread
// of its own; the two sides share only an OpenCompletion.
#ifndef APPWARDEN_OPEN_HANDLER_H_
#define APPWARDEN_OPEN_HANDLER_H_

#include <mutex>

#include "platform/platform.h"
#include "request_document.h"
#include "response_envelope.h"

namespace appwarden {

// The state of one open request, owned jointly by the open handler and the
// completion handler: the report may come after the handler stopped waiting, or
// never.
struct OpenCompletion {
  std::mutex lock;
  bool done = false;     // the platform has reported
  bool success = false;  // the report gave an application and no error
};

struct OpenTiming {
  // Counted from the return of the open request.
  double time_limit_seconds = 25.0;
  double pause_seconds = 0.05;  // between two looks at the done flag
};

// Opens the request's "bundlePath" (which the request gate has checked) and
// answers "opened": exit status 0 when true, 4 when the platform reported a
// failure or nothing in time. A report that comes after the answer changes
// nothing.
Reply OpenHandler(const RequestDocument& request,
                  platform::Workspace& workspace,
                  const OpenTiming& timing = {});

}  // namespace appwarden

#endif  // APPWARDEN_OPEN_HANDLER_H_
