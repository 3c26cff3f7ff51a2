// The envelope and Emit.
#include "response_envelope.h"

#include <errno.h>
#include <unistd.h>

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
  // Written straight to the descriptor: the line is complete already, and
  // stdio would only add a buffer of its own and a look at what standard
  // output is.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t written = write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    rest.remove_prefix(static_cast<size_t>(written));
  }
}

}  // namespace appwarden
