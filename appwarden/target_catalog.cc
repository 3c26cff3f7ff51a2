// The five targets and the four command words, as constant data: no static
// initialiser runs at start-up.
#include "target_catalog.h"

#include <algorithm>
#include <array>

namespace appwarden {
namespace {

using std::string_view_literals::operator""sv;

constexpr std::array kCodexIds{"com.openai.codex"sv};
// The second place is the ChatGPT application's install path: a bundle found
// there still counts only when its own identifier is Codex's.
constexpr std::array kCodexPaths{"/Applications/Codex.app"sv,
                                 "/Applications/ChatGPT.app"sv};
constexpr std::array kChatGptIds{"com.openai.chat"sv};
constexpr std::array kChatGptPaths{"/Applications/ChatGPT.app"sv};
constexpr std::array kClaudeIds{"com.anthropic.claudefordesktop"sv};
constexpr std::array kClaudePaths{"/Applications/Claude.app"sv};
constexpr std::array kAntigravityIds{"com.google.antigravity"sv};
constexpr std::array kAntigravityPaths{"/Applications/Antigravity.app"sv};
constexpr std::array kAntigravityIdeIds{"com.google.antigravity-ide"sv};
constexpr std::array kAntigravityIdePaths{
    "/Applications/Antigravity IDE.app"sv};

struct CatalogEntry {
  std::string_view key;
  TargetEntry entry;
};

constexpr std::array kCatalog{
    CatalogEntry{"codex-app", {"Codex", kCodexIds, kCodexPaths}},
    CatalogEntry{"chatgpt-app", {"ChatGPT", kChatGptIds, kChatGptPaths}},
    CatalogEntry{"claude-app", {"Claude", kClaudeIds, kClaudePaths}},
    CatalogEntry{"antigravity-app",
                 {"Antigravity", kAntigravityIds, kAntigravityPaths}},
    CatalogEntry{"antigravity-ide",
                 {"Antigravity IDE", kAntigravityIdeIds, kAntigravityIdePaths}},
};

constexpr std::array kCommandWords{"inspect"sv, "quit"sv, "wait"sv, "open"sv};

}  // namespace

const TargetEntry* TargetCatalog(std::string_view key) {
  for (const CatalogEntry& candidate : kCatalog) {
    if (candidate.key == key) return &candidate.entry;
  }
  return nullptr;
}

bool IsCommandWord(std::string_view word) {
  return std::ranges::find(kCommandWords, word) != kCommandWords.end();
}

}  // namespace appwarden
