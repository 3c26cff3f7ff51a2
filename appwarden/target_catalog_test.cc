/*
 * Pins the catalogue's entries and the accepted command words to literals written out here, so
 * that a changed name, identifier or path must be changed in both places. One test looks up each
 * key and compares the whole entry; the others feed near misses, which must yield a null pointer
 * or false. The tests share no state and can run in any order.
 */
#include "target_catalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace appwarden {
namespace {

// std::span has no operator==, so the views are copied into a vector that gtest can compare and
// print.
std::vector<std::string> Strings(std::span<const std::string_view> views) {
  return {views.begin(), views.end()};
}

TEST(TargetCatalogTest, HoldsTheFiveTargets) {
  const struct {
    std::string_view key, name, id;
    std::vector<std::string> paths;
  } targets[] = {
      {"codex-app",
       "Codex",
       "com.openai.codex",
       {"/Applications/Codex.app", "/Applications/ChatGPT.app"}},
      {"chatgpt-app",
       "ChatGPT",
       "com.openai.chat",
       {"/Applications/ChatGPT.app"}},
      {"claude-app",
       "Claude",
       "com.anthropic.claudefordesktop",
       {"/Applications/Claude.app"}},
      {"antigravity-app",
       "Antigravity",
       "com.google.antigravity",
       {"/Applications/Antigravity.app"}},
      {"antigravity-ide",
       "Antigravity IDE",
       "com.google.antigravity-ide",
       {"/Applications/Antigravity IDE.app"}},
  };
  for (const auto& target : targets) {
    const TargetEntry* entry = TargetCatalog(target.key);
    // Fatal on purpose: the lines below dereference `entry`, and ASSERT leaves the test before
    // they do.
    ASSERT_NE(entry, nullptr) << target.key;
    EXPECT_EQ(entry->name, target.name);
    EXPECT_EQ(Strings(entry->ids),
              std::vector<std::string>{std::string(target.id)});
    // Vectors compare element by element, so the order of Codex's two paths is checked too.
    EXPECT_EQ(Strings(entry->paths), target.paths);
  }
}

TEST(TargetCatalogTest, MatchesKeysExactly) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the trailing NUL, making that key ten characters long; as a plain C string
  // it would end early and equal the valid key.
  for (std::string_view key :
       {"Codex-app"sv, "CODEX-APP"sv, "codex"sv, "codex-app "sv, ""sv,
        "codex-app\0"sv, "chatgpt"sv}) {
    EXPECT_EQ(TargetCatalog(key), nullptr) << key;
  }
}

TEST(IsCommandWordTest, KnowsExactlyTheFourWords) {
  for (std::string_view word : {"inspect", "quit", "wait", "open"}) {
    EXPECT_TRUE(IsCommandWord(word)) << word;
  }
  for (std::string_view word : {"Inspect", "QUIT", "stop", "", "open "}) {
    EXPECT_FALSE(IsCommandWord(word)) << word;
  }
}

}  // namespace
}  // namespace appwarden
