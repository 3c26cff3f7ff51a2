// SHA-256 on macOS through CommonCrypto, which is part of the system library.
#include <CommonCrypto/CommonDigest.h>

#include <algorithm>
#include <array>
#include <limits>

#include "platform/platform.h"

namespace appwarden::platform {

static_assert(std::tuple_size_v<Sha256Digest> == CC_SHA256_DIGEST_LENGTH);

Sha256Digest Sha256(std::string_view bytes) {
  // CC_LONG is 32 bits wide: longer input is fed in pieces.
  constexpr std::size_t kLargestPiece = std::numeric_limits<CC_LONG>::max();
  CC_SHA256_CTX context;
  CC_SHA256_Init(&context);
  while (!bytes.empty()) {
    const std::size_t piece = std::min(bytes.size(), kLargestPiece);
    CC_SHA256_Update(&context, bytes.data(), static_cast<CC_LONG>(piece));
    bytes.remove_prefix(piece);
  }
  Sha256Digest digest;
  CC_SHA256_Final(digest.data(), &context);
  return digest;
}

}  // namespace appwarden::platform
