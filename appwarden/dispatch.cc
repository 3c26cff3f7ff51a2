// Dispatch: every failure becomes the failure envelope with its exit status;
// nothing else is ever reported.
#include "dispatch.h"

#include "application_info.h"
#include "open_handler.h"
#include "process_records.h"
#include "quit_and_wait.h"
#include "request_document.h"

namespace appwarden {
namespace {

// The command word and the target key are required; the request text may follow.
constexpr std::size_t kFewestArguments = 2;
constexpr std::size_t kMostArguments = 3;

// The request document, read once, when it passes the gate; nothing when it
// must be refused.
std::optional<RequestDocument> GatedRequest(const Invocation& invocation,
                                            const ApplicationRecord& fresh) {
  if (!invocation.request_text) return std::nullopt;
  std::optional<RequestDocument> request =
      ParseRequestDocument(*invocation.request_text);
  // The target must match exactly, so a request written for one target cannot act on another.
  if (!request || request->target != invocation.target_key) return std::nullopt;
  // Compared with the bundle found in this run, so a request that names a different bundle is
  // refused.
  if (!SameBundle(*request, fresh.bundle)) return std::nullopt;
  return request;
}

}  // namespace

std::optional<Invocation> ReadCommandLine(
    std::span<const std::string_view> arguments) {
  if (arguments.size() < kFewestArguments ||
      arguments.size() > kMostArguments) {
    return std::nullopt;
  }
  // The views borrow from the caller's arguments, which must outlive the invocation.
  Invocation invocation{.command = arguments[0], .target_key = arguments[1]};
  invocation.target = TargetCatalog(invocation.target_key);
  // Serve dereferences the target without checking it, so an unknown key has to stop here.
  if (invocation.target == nullptr || !IsCommandWord(invocation.command)) {
    return std::nullopt;
  }
  if (arguments.size() == kMostArguments)
    invocation.request_text = arguments[2];
  return invocation;
}

Reply Serve(const Invocation& invocation, platform::Workspace& workspace) {
  const ApplicationRecord fresh =
      ApplicationInfo(invocation.target_key, *invocation.target, workspace);
  // Answered before the gate: "inspect" needs no request, and a third argument given with it is
  // ignored.
  if (invocation.command == "inspect") {
    return {SuccessEnvelope("application", fresh.ToJson()), kExitSuccess};
  }
  const std::optional<RequestDocument> request =
      GatedRequest(invocation, fresh);
  if (!request) return {FailureEnvelope(), kExitRefused};
  if (invocation.command == "quit") return QuitHandler(*request, workspace);
  if (invocation.command == "wait") return WaitHandler(*request, workspace);
  // Reached by every command word not handled above, so a new word needs its own branch before
  // this line.
  return OpenHandler(*request, workspace);
}

Reply Run(std::span<const std::string_view> arguments) {
  const std::optional<Invocation> invocation = ReadCommandLine(arguments);
  // A bad command line gets its own exit status, distinct from that of a refused request.
  if (!invocation) return {FailureEnvelope(), kExitUsage};
  const std::unique_ptr<platform::Workspace> workspace =
      platform::MakeWorkspace();
  return Serve(*invocation, *workspace);
}

}  // namespace appwarden
