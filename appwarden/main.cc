// appwarden: inspects, quits, waits for and opens the desktop applications of
// its catalogue. Every run writes exactly one JSON line on standard output and
// nothing on standard error; the exit status tells the kinds of failure apart.
#include <csignal>
#include <exception>
#include <string_view>
#include <vector>

#include "dispatch.h"
#include "response_envelope.h"

int main(int argc, char** argv) {
  // A reader of the reply that has gone away must not end the run with
  // SIGPIPE: the write just fails, and the exit status still reports the
  // outcome. An application that the run opens starts with every signal at its
  // default action, so it does not inherit this.
  std::signal(SIGPIPE, SIG_IGN);
  using appwarden::Reply;
  // The reply must be one line whatever happens; an allocation failure is the
  // only exception the run can meet, and it is answered as a usage failure
  // would be.
  Reply reply{appwarden::FailureEnvelope(), appwarden::kExitUsage};
  try {
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0),
                                                  argv + argc);
    reply = appwarden::Run(arguments);
  } catch (...) {
    reply = {appwarden::FailureEnvelope(), appwarden::kExitUsage};
  }
  appwarden::Emit(reply.envelope);
  return reply.exit_status;
}
