// The road of one request: the command line, the target and command lookups,
// the fresh inspection, the request gate, and the hand-over to the handler that
// answers.
#ifndef APPWARDEN_DISPATCH_H_
#define APPWARDEN_DISPATCH_H_

#include <optional>
#include <span>
#include <string_view>

#include "platform/platform.h"
#include "response_envelope.h"
#include "target_catalog.h"

namespace appwarden {

// A command line that names a known command and target.
struct Invocation {
  std::string_view command;
  std::string_view target_key;
  const TargetEntry* target = nullptr;
  // The third argument, if any.
  std::optional<std::string_view> request_text = std::nullopt;
};

// Reads the arguments after the program name: two or three, a target key of the
// catalogue, then a command word, all compared exactly. Nothing otherwise.
std::optional<Invocation> ReadCommandLine(
    std::span<const std::string_view> arguments);

// Inspects the target afresh, answers "inspect", or applies the request gate (a
// request that is a JSON object, whose "target" is the key, and that names the
// bundle just inspected) and hands the request to the quit, wait or open
// handler.
Reply Serve(const Invocation& invocation, platform::Workspace& workspace);

// The whole run: the reply to write for `arguments` (program name excluded).
// The workspace is made only for a command line that passed its checks.
Reply Run(std::span<const std::string_view> arguments);

}  // namespace appwarden

#endif  // APPWARDEN_DISPATCH_H_
