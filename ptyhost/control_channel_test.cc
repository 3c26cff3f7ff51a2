// The control channel's line handling against a terminal that only records what
// it was asked to do: line splitting, the message types, resize bounds, data
// decoding and limits, and that nothing is handled after a line that stops the
// session.
#include "control_channel.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "control_message.h"

namespace ptyhost {
namespace {

// Records every request as one readable entry, in order.
class RecordingTerminal : public Terminal {
 public:
  bool WriteInput(std::string_view bytes) override {
    log.push_back("write " + std::to_string(bytes.size()));
    written.append(bytes);
    return write_succeeds;
  }
  void ApplyWindowSize(uint16_t rows, uint16_t columns) override {
    log.push_back("size " + std::to_string(rows) + "x" +
                  std::to_string(columns));
  }
  void SignalChildGroup(int signal_number) override {
    log.push_back("signal " + std::to_string(signal_number));
  }

  std::vector<std::string> log;
  std::string written;
  bool write_succeeds = true;
};

class ControlChannelTest : public testing::Test {
 protected:
  ChannelOutcome Receive(std::string_view bytes) {
    return channel.Receive(bytes);
  }

  RecordingTerminal terminal;
  volatile std::sig_atomic_t stop_flag = 0;
  ControlChannel channel{terminal, stop_flag};
};

const std::string kWinch = "signal " + std::to_string(SIGWINCH);

TEST_F(ControlChannelTest, ResizeBounds) {
  const struct {
    const char* line;
    const char* applied;  // nullptr: ignored.
  } cases[] = {
      {R"({"type":"resize","cols":20,"rows":4})", "size 4x20"},
      {R"({"type":"resize","cols":500,"rows":200})", "size 200x500"},
      {R"({"type":"resize","cols":"120","rows":" 40"})", "size 40x120"},
      {R"({"type":"resize","cols":80.9,"rows":24.99})", "size 24x80"},
      {R"({"type":"resize","cols":true,"rows":4})", nullptr},
      {R"({"type":"resize","cols":19,"rows":24})", nullptr},
      {R"({"type":"resize","cols":501,"rows":24})", nullptr},
      {R"({"type":"resize","cols":80,"rows":3})", nullptr},
      {R"({"type":"resize","cols":80,"rows":201})", nullptr},
      {R"({"type":"resize","cols":-80,"rows":24})", nullptr},
      {R"({"type":"resize","cols":65616,"rows":24})",
       nullptr},  // 80 in 16 bits
      {R"({"type":"resize","cols":1e30,"rows":24})", nullptr},
      {R"({"type":"resize","cols":"x80","rows":24})", nullptr},
      {R"({"type":"resize","rows":24})", nullptr},
      {R"({"type":"resize","cols":80})", nullptr},
      {R"({"type":"resize","cols":null,"rows":24})", nullptr},
      {R"({"type":"resize","cols":[80],"rows":24})", nullptr},
      {R"({"type":"Resize","cols":80,"rows":24})", nullptr},
  };
  for (const auto& c : cases) {
    terminal.log.clear();
    channel.HandleLine(c.line);
    const std::vector<std::string> expected =
        c.applied ? std::vector<std::string>{c.applied, kWinch}
                  : std::vector<std::string>{};
    EXPECT_EQ(terminal.log, expected) << c.line;
    EXPECT_EQ(stop_flag, 0) << c.line;
  }
}

TEST_F(ControlChannelTest, LinesThatStopOrAreIgnored) {
  const struct {
    const char* line;
    bool stops;
  } cases[] = {
      {"", true},
      {"[]", true},
      {R"(["type","stop"])", true},
      {"42", true},
      {R"("stop")", true},
      {"null", true},
      {"{", true},
      {R"({"type":"stop"} {})", true},
      {R"({"type":"stop",})", true},
      {"{} // comment", true},
      {"{\"type\":\"\xff\"}", true},  // not UTF-8
      {R"({"type":"stop"})", true},
      {"{\"type\":\"stop\"}\r", true},
      {R"({"type":"stop","cols":"x"})", true},
      {R"({"type":"Stop"})", false},
      {R"({"type":"STOP"})", false},
      {R"({"type":" stop"})", false},
      {R"({"type":"halt"})", false},
      {R"({"type":1})", false},
      {R"({"type":null})", false},
      {R"({})", false},
      {R"({"data":"YQ=="})", false},
      {R"({"type":"data"})", false},
      {R"({"type":"data","data":97})", false},
      {R"({"type":"data","data":null})", false},
      {"\t{ \"type\" : \"halt\" }\r", false},
      // A member named twice counts by its last value.
      {R"({"type":"halt","type":"stop"})", true},
      {R"({"type":"stop","type":"halt"})", false},
      {R"({"type":"stop","type":[]})", false},
      // Only the message's own members count.
      {R"({"x":{"type":"stop"}})", false},
      {R"({"x":[{"type":"stop"}]})", false},
  };
  for (const auto& c : cases) {
    stop_flag = 0;
    channel.HandleLine(c.line);
    EXPECT_EQ(stop_flag != 0, c.stops) << c.line;
  }
  EXPECT_TRUE(terminal.log.empty());
}

TEST_F(ControlChannelTest, LinesAreReadWhole) {
  // The JSON reader would end its input at a NUL byte and accept the line by
  // its first part.
  using namespace std::string_literals;
  const std::string cases[] = {
      "{\"type\":\"data\",\"data\":\"aGkK\"}\0garbage"s,
      "{\"type\":\"data\",\"data\":\"aGkK\"}\0"s,
      "{\"type\":\"data\",\"data\":\"aGkK\0\"}"s,
      "\0{\"type\":\"data\",\"data\":\"aGkK\"}"s,
  };
  for (const std::string& line : cases) {
    stop_flag = 0;
    channel.HandleLine(line);
    EXPECT_NE(stop_flag, 0) << line.size();
  }
  EXPECT_TRUE(terminal.log.empty());
}

TEST_F(ControlChannelTest, NestingBound) {
  // The message object is depth 1; a member that the message does not use
  // may nest down to kMaxNestingDepth and is ignored like any other. One
  // level more ends the session, and so does a 2 MB line of nested arrays,
  // which is refused as soon as the bound is passed.
  const struct {
    const char* open;
    const char* innermost;
    const char* close;
  } kinds[] = {{"[", "", "]"}, {R"({"a":)", "0", "}"}};
  const struct {
    int depth;
    bool ignored;
  } depths[] = {{16, true},  {17, true},   {100, true},
                {512, true}, {513, false}, {1000000, false}};
  static_assert(kMaxNestingDepth == 512);
  for (const auto& kind : kinds) {
    for (const auto& [depth, ignored] : depths) {
      std::string value;
      for (int i = 1; i < depth; ++i) value += kind.open;
      value += kind.innermost;
      for (int i = 1; i < depth; ++i) value += kind.close;
      stop_flag = 0;
      terminal.log.clear();
      channel.HandleLine(R"({"type":"resize","cols":80,"rows":24,"x":)" +
                         value + "}");
      EXPECT_EQ(stop_flag == 0, ignored) << kind.open << " " << depth;
      EXPECT_EQ(terminal.log.size(), ignored ? 2u : 0u)
          << kind.open << " " << depth;
    }
  }
  stop_flag = 0;
  channel.HandleLine(std::string(1000000, '[') + std::string(1000000, ']'));
  EXPECT_NE(stop_flag, 0);
}

// The members that ParseControlMessage keeps, as the library's own reader of
// whole documents sees the line; nothing when that reader refuses it.
std::optional<nlohmann::json> KeptMembers(std::string_view line) {
  const nlohmann::json whole = nlohmann::json::parse(line, nullptr, false);
  if (!whole.is_object()) return std::nullopt;
  nlohmann::json kept = nlohmann::json::object();
  for (const char* name : {"type", "cols", "rows", "data"}) {
    if (whole.contains(name)) kept[name] = whole[name];
  }
  return kept;
}

// The members that ParseControlMessage gives, "data" with its text wherever
// it is held.
std::optional<nlohmann::json> ParsedMembers(std::string_view line) {
  std::optional<ControlMessage> message = ParseControlMessage(line);
  if (!message) return std::nullopt;
  if (message->long_data) {
    EXPECT_EQ(message->members["data"], "") << line;
    message->members["data"] = std::string(*message->long_data);
  }
  return message->members;
}

TEST(ParseControlMessage, LongTextReadAsWritten) {
  // Long runs of base64 characters inside strings of every role, next to
  // escapes and to every kind of damage: each line is accepted or refused as
  // a reader of whole documents does, with the same member values.
  const std::string a(96, 'Q');
  const std::string b = std::string(63, 'Y') + "=";
  const std::string c(64, '+');
  const std::string short_run(63, 'Z');
  const std::string lines[] = {
      R"({"type":"data","data":")" + a + R"("})",
      R"({"data":")" + a + R"(","type":"data"})",
      R"({")" + a + R"(":"x","type":"data","data":")" + b + R"("})",
      R"({"type":"data","data":")" + a + R"(","data":"YQ=="})",
      R"({"type":"data","data":"YQ==","data":")" + a + R"("})",
      R"({"type":"data","data":")" + a + R"(","data":1})",
      R"({"type":"data","data":")" + a + R"(","data":null})",
      R"({"x":{"data":")" + a + R"("},"type":"data"})",
      R"({"x":[")" + a + R"(",")" + b + R"("],"type":")" + c + R"(","data":")" +
          c + a + R"("})",
      R"({"type":"data","data":")" + short_run + R"("})",
      R"({"type":"data","data":"a")" + a + R"("})",
      R"({"a":"\","data":")" + a + R"(","type":"data"})",
      R"({"type":"data","data":")" + a + R"(A"})",
      R"({"type":"data","data":")" + a + "Ã©" + R"("})",
      R"({"type":"data","data":")" + a + "=" + a + R"("})",
      "ï»¿"
      R"({"type":"data","data":")" +
          a + R"("})",
      R"({"type":"data","data":")" + a,
      R"({"type":"data","data":")" + a + R"(")",
      R"({"type":"data","data":")" + a + R"("}x)",
      R"({"type":"data","data":")" + a + R"("}})",
      R"({"type":"data","data":")" + a + R"("])",
      R"({"type":"data","data":")" + a + R"(",})",
      R"({"type":"data","data":)" + a + "}",
      R"({"type":"data","data":")" + a + "" + a + R"("})",
      R"({"type":"data","data":")" + a + "ÿ" + R"("})",
      R"({"type":"data","data":"\)" + a + R"("})",
      R"({"type":"data","data":"")" + a + R"("})",
      R"({"type":"data","data":"\")" + a + R"("})",
      R"({"type":"data","data":1")" + a + R"("})",
      R"({"type":"data","data":tr")" + a + R"("})",
      R"([")" + a + R"(",{"type":"stop"}])",
      R"(")" + a + R"(")",
  };
  for (const std::string& line : lines) {
    EXPECT_EQ(ParsedMembers(line), KeptMembers(line)) << line;
  }
}

TEST(ParseControlMessage, TypedLinesReadAsAnyOther) {
  // A data line in the exact form that hosts send as they type is read
  // without the parser. It, and lines a byte away from that form, give what a
  // reader of whole documents gives, short and long texts alike.
  const std::string texts[] = {"",
                               "YQ==",
                               "+/09",
                               std::string(63, 'Q'),
                               std::string(64, 'Q'),
                               std::string(64, 'Q') + "AAA="};
  // What follows the text in each line.
  const std::string endings[] = {
      R"("})",   R"(" })", R"("}})",  R"(")",        R"("} )",
      R"(\/"})", R"(""})", R"(\"})",  R"(\u0041"})", R"(\n"})",
      "\t\"}",   " \"}",   "\x7f\"}", "\xc3\xa9\"}",
  };
  for (const std::string& text : texts) {
    for (const std::string& ending : endings) {
      const std::string line = R"({"type":"data","data":")" + text + ending;
      EXPECT_EQ(ParsedMembers(line), KeptMembers(line)) << line;
    }
    const std::string other_type =
        R"({"type":"datA","data":")" + text + R"("})";
    EXPECT_EQ(ParsedMembers(other_type), KeptMembers(other_type));
  }
  EXPECT_EQ(ParsedMembers(R"({"type":"data","data":"})"), std::nullopt);
  EXPECT_EQ(ParsedMembers(R"({"type":"data","data":")"), std::nullopt);
}

TEST_F(ControlChannelTest, DataMessages) {
  const struct {
    const char* data;
    const char* written;  // nullptr: the message stops the session.
  } cases[] = {
      {"", ""},
      {"aGk=", "hi"},
      {"aGk", nullptr},
      {"aG k=", nullptr},
      {"aGk=\\n", nullptr},
      {"aGk=\\r", nullptr},
      {"aG\\u0000k=", nullptr},
      {"aGk*", nullptr},
      {"aGk===", nullptr},
      {"a===", nullptr},
  };
  for (const auto& c : cases) {
    stop_flag = 0;
    terminal.written.clear();
    terminal.log.clear();
    channel.HandleLine(std::string(R"({"type":"data","data":")") + c.data +
                       "\"}");
    EXPECT_EQ(stop_flag != 0, c.written == nullptr) << c.data;
    EXPECT_EQ(terminal.written, c.written ? c.written : "") << c.data;
    // An empty message writes nothing at all, not even nothing.
    if (c.written && *c.written == '\0') {
      EXPECT_TRUE(terminal.log.empty());
    }
  }
}

TEST_F(ControlChannelTest, DataSizeLimit) {
  // "AAAA" is three zero bytes; "AA==" one more.
  const std::string exact(kMaxDataBytes / 3 * 4, 'A');
  const std::string at_limit = exact + "AA==";  // 1,048,576 bytes
  channel.HandleLine(R"({"type":"data","data":")" + at_limit + "\"}");
  EXPECT_EQ(stop_flag, 0);
  EXPECT_EQ(terminal.written, std::string(kMaxDataBytes, '\0'));

  terminal.written.clear();
  const std::string over = exact + "AAA=";  // 1,048,577 bytes
  channel.HandleLine(R"({"type":"data","data":")" + over + "\"}");
  EXPECT_NE(stop_flag, 0);
  EXPECT_TRUE(terminal.written.empty());
}

TEST_F(ControlChannelTest, FailedWriteStops) {
  terminal.write_succeeds = false;
  EXPECT_EQ(Receive("{\"type\":\"data\",\"data\":\"aGk=\"}\n{\"type\":\"data\","
                    "\"data\":\"aGk=\"}\n"),
            ChannelOutcome::kContinue);
  EXPECT_NE(stop_flag, 0);
  EXPECT_EQ(terminal.log, std::vector<std::string>{"write 2"});
}

TEST_F(ControlChannelTest, LinesAcrossReads) {
  // Split at every point, including inside "\r\n".
  const std::string lines =
      "{\"type\":\"resize\",\"cols\":81,\"rows\":25}\r\n"
      "{\"type\":\"data\",\"data\":\"aGk=\"}\n";
  for (size_t split = 0; split <= lines.size(); ++split) {
    RecordingTerminal recorder;
    volatile std::sig_atomic_t flag = 0;
    ControlChannel fresh(recorder, flag);
    fresh.Receive(std::string_view(lines).substr(0, split));
    fresh.Receive(std::string_view(lines).substr(split));
    EXPECT_EQ(recorder.log,
              (std::vector<std::string>{"size 25x81", kWinch, "write 2"}))
        << split;
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(fresh.pending().empty());
  }
}

TEST_F(ControlChannelTest, NothingAfterAStop) {
  Receive(
      "{\"type\":\"stop\"}\n{\"type\":\"resize\",\"cols\":80,\"rows\":24}\n"
      "{\"type\":\"data\",\"data\":\"aGk=\"}\n");
  EXPECT_NE(stop_flag, 0);
  EXPECT_TRUE(terminal.log.empty());
  Receive("{\"type\":\"resize\",\"cols\":80,\"rows\":24}\n");
  EXPECT_TRUE(terminal.log.empty());
}

TEST_F(ControlChannelTest, NothingAfterAnInvalidLine) {
  Receive(
      "{\"type\":\"data\",\"data\":\"aGk=\"}\n\n{\"type\":\"data\",\"data\":"
      "\"aGk=\"}\n");
  EXPECT_NE(stop_flag, 0);
  EXPECT_EQ(terminal.log, std::vector<std::string>{"write 2"});
}

TEST_F(ControlChannelTest, PendingLimit) {
  const std::string partial(kMaxPendingBytes - 1, ' ');
  EXPECT_EQ(Receive(partial), ChannelOutcome::kContinue);
  EXPECT_EQ(Receive("x"), ChannelOutcome::kContinue);
  EXPECT_EQ(channel.pending().size(), kMaxPendingBytes);
  // One byte more ends the session, even though it would complete a line.
  EXPECT_EQ(Receive("\n"), ChannelOutcome::kEndSession);
  EXPECT_EQ(stop_flag, 0);
}

TEST_F(ControlChannelTest, NoLineOfAnOverflowingReadIsHandled) {
  const std::string resize = "{\"type\":\"resize\",\"cols\":80,\"rows\":24}\n";
  EXPECT_EQ(Receive(std::string(kMaxPendingBytes - resize.size(), ' ')),
            ChannelOutcome::kContinue);
  EXPECT_EQ(Receive(resize + "{"), ChannelOutcome::kEndSession);
  EXPECT_TRUE(terminal.log.empty());
}

TEST_F(ControlChannelTest, LargestDataLineFitsTheBuffer) {
  const std::string line = "{\"type\":\"data\",\"data\":\"" +
                           std::string(kMaxDataBytes / 3 * 4, 'A') +
                           "AA==\"}\n";
  for (size_t sent = 0; sent < line.size(); sent += 32768) {
    ASSERT_EQ(Receive(std::string_view(line).substr(sent, 32768)),
              ChannelOutcome::kContinue);
  }
  EXPECT_EQ(stop_flag, 0);
  EXPECT_EQ(terminal.written.size(), kMaxDataBytes);
  EXPECT_TRUE(channel.pending().empty());
}

TEST_F(ControlChannelTest, ManyShortLinesInOneRead) {
  std::string lines;
  for (int i = 0; i < 100000; ++i) lines += "{\"type\":\"noop\"}\n";
  lines += "{\"type\":\"resize\",\"cols\":90,\"rows\":30}\n{\"ty";
  EXPECT_EQ(Receive(lines), ChannelOutcome::kContinue);
  EXPECT_EQ(terminal.log, (std::vector<std::string>{"size 30x90", kWinch}));
  EXPECT_EQ(channel.pending(), "{\"ty");
}

}  // namespace
}  // namespace ptyhost
