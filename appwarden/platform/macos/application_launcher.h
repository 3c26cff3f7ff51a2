// Opening an application on macOS: NSWorkspace's open request, whose outcome
// the system reports on a queue of its own, passed on once to the caller's
// completion handler.
#ifndef APPWARDEN_PLATFORM_MACOS_APPLICATION_LAUNCHER_H_
#define APPWARDEN_PLATFORM_MACOS_APPLICATION_LAUNCHER_H_

#include <memory>
#include <string>

#include "platform/platform.h"
#include "workspace_events.h"

namespace appwarden::platform::macos_layer {

// Asks the system to open the bundle at `bundle_path` with `configuration`
// and returns at once, or once the system has answered, when it answers
// within the call. `completion` gets the running application and the error's
// code, each or both or neither as the system reports them, at most once and
// never with an exception escaping; then `events` is notified. A path that is
// not UTF-8, or a request that throws, is reported as a failure at once.
void RequestOpen(const std::shared_ptr<WorkspaceEvents>& events,
                 const std::string& bundle_path,
                 const OpenConfiguration& configuration,
                 OpenCompletionHandler completion);

}  // namespace appwarden::platform::macos_layer

#endif  // APPWARDEN_PLATFORM_MACOS_APPLICATION_LAUNCHER_H_
