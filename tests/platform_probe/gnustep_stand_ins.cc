// What the macOS layer's Objective-C++ file takes from kqueue and libproc,
// which Linux does not have, for the probe's GNUstep build only. They serve the
// application half (running applications), which GNUstep cannot show anyway:
// nothing is watched and no process has a start time.
#include "exit_watch.h"
#include "process_facts.h"

namespace appwarden::platform::macos_layer {

ExitWatch::ExitWatch(std::function<void()> on_exit)
    : kqueue_(-1), on_exit_(std::move(on_exit)) {}
ExitWatch::~ExitWatch() = default;
bool ExitWatch::Watch(pid_t) { return false; }
void ExitWatch::Unwatch(pid_t) {}
void ExitWatch::StartReporting() {}

std::optional<ProcessStart> StartOfProcess(pid_t) { return std::nullopt; }
double SecondsSince1970(const ProcessStart& start) {
  return static_cast<double>(start.seconds) +
         static_cast<double>(start.microseconds) / 1e6;
}

}  // namespace appwarden::platform::macos_layer
