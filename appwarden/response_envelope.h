// The reply of every run: one JSON object on one line of standard output, and
// the exit status that tells the kinds of failure apart.
#ifndef APPWARDEN_RESPONSE_ENVELOPE_H_
#define APPWARDEN_RESPONSE_ENVELOPE_H_

#include <string_view>

#include "json_writer.h"

namespace appwarden {

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitUsage =
      2,  // bad arguments, unknown target or command, refused time limit
  kExitRefused = 3,    // the request gate refused the request document
  kExitNotOpened = 4,  // "open" got no successful report in time
};

// What a run answers: the envelope to write and the exit status to end with.
struct Reply {
  Document envelope;
  int exit_status;
};

// {"format":1,"ok":true,<member>:<payload>}.
Document SuccessEnvelope(std::string_view member, Document payload);
// {"format":1,"ok":false}: the same document for every failure.
Document FailureEnvelope();

// Writes `envelope` and one line feed to standard output, unbuffered.
// Failures to write are not reported: there is nowhere left to report them.
// The caller ignores SIGPIPE, so that a reader that has gone away makes the
// write fail rather than end the run.
void Emit(const Document& envelope);

}  // namespace appwarden

#endif  // APPWARDEN_RESPONSE_ENVELOPE_H_
