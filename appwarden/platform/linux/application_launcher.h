// Starts a bundle's main executable as a new application process: a session of
// its own, standard streams on /dev/null, working directory "/", the caller's
// environment.
#ifndef APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_
#define APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_

#include <sys/types.h>

#include <map>
#include <string>

namespace appwarden::platform::linux_layer {

struct LaunchResult {
  pid_t pid = -1;  // the new process, when error is 0
  int error = 0;   // 0, or the errno of the failed spawn
};

// Spawns `executable` with argv[0] set to its path and `added_environment`
// added to the caller's environment. The call returns once the program was
// executed or failed to be.
LaunchResult LaunchExecutable(
    const std::string& executable,
    const std::map<std::string, std::string>& added_environment);

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_APPLICATION_LAUNCHER_H_
