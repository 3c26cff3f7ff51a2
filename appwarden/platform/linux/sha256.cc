// SHA-256 on Linux through libmd, linked in statically.
#include <sha2.h>

#include "platform/platform.h"

namespace appwarden::platform {

Sha256Digest Sha256(std::string_view bytes) {
  SHA2_CTX context;
  SHA256Init(&context);
  SHA256Update(&context, reinterpret_cast<const std::uint8_t*>(bytes.data()),
               bytes.size());
  Sha256Digest digest;
  SHA256Final(digest.data(), &context);
  return digest;
}

}  // namespace appwarden::platform
