// The envelope and Emit.
#include "response_envelope.h"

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
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace appwarden
