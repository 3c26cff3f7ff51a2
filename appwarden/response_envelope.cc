// The envelope and Emit.
#include "response_envelope.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace appwarden {
namespace {

constexpr int kEnvelopeFormat = 1;

}  // namespace

Document SuccessEnvelope(std::string_view member, Document payload) {
  Document envelope{{"format", kEnvelopeFormat}, {"ok", true}};
  envelope[std::string(member)] = std::move(payload);
  return envelope;
}

Document FailureEnvelope() {
  return Document{{"format", kEnvelopeFormat}, {"ok", false}};
}

void Emit(const Document& envelope) {
  std::string line = WriteJson(envelope);
  line += '\n';
  // A reader that has gone away must not end the run with SIGPIPE: the write
  // just fails, and the exit status still reports the outcome. Nothing is
  // started after the reply, so no other process inherits this.
  std::signal(SIGPIPE, SIG_IGN);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace appwarden
