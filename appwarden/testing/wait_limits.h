// The time limits that a request may give "wait" in "timeoutMs", each with
// whether it is accepted: from 1 to 120 seconds, both ends included, read from
// a number by value, from a string by the decimal number at its start, from
// true as 1 and from anything else as 0. The wait handler's unit test and the
// end-to-end test of appwarden both run this one table.
#ifndef APPWARDEN_TESTING_WAIT_LIMITS_H_
#define APPWARDEN_TESTING_WAIT_LIMITS_H_

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace appwarden_test {

struct WaitLimitCase {
  std::optional<nlohmann::json> timeout_ms;  // nothing: the member is left out
  bool accepted;
};

inline std::vector<WaitLimitCase> WaitLimitCases() {
  using nlohmann::json;
  return {
      {999, false},
      {1000, true},
      {120000, true},
      {120000.5, false},
      {120001, false},
      {std::nullopt, false},
      {nullptr, false},
      {0, false},
      {-5000, false},
      {true, false},
      {false, false},
      {"5000", true},
      {" 2e3", true},
      {" 2e3xyz", true},
      {"nan", false},
      {"inf", false},
      {"infinity", false},
      {"0x10", false},
      {"0x3e8", false},
      {"abc", false},
      {json::array({5000}), false},
      {json::array(), false},
      {json::object(), false},
  };
}

// `request` with "timeoutMs" as the case gives it.
inline nlohmann::json WithWaitLimit(nlohmann::json request,
                                    const WaitLimitCase& limit) {
  request.erase("timeoutMs");
  if (limit.timeout_ms) request["timeoutMs"] = *limit.timeout_ms;
  return request;
}

// The case as a failure message names it.
inline std::string DescribeWaitLimit(const WaitLimitCase& limit) {
  return limit.timeout_ms ? limit.timeout_ms->dump() : "(absent)";
}

}  // namespace appwarden_test

#endif  // APPWARDEN_TESTING_WAIT_LIMITS_H_
