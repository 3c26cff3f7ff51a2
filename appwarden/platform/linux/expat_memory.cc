// expat's allocations counted per thread, each block carrying its size in
// front of it, and refused past the bound.
#include "expat_memory.h"

#include <cstddef>
#include <cstdlib>

#include "platform/property_list_bounds.h"

namespace appwarden::platform::linux_layer {
namespace {

// What expat may allocate while it reads one list: the copy of the text it
// keeps (at most kMaxPropertyListBytes) and room for its element stack at the
// deepest nesting allowed. A list that would need more, such as one tag of a
// hundred thousand attributes, is refused as soon as expat asks for it.
constexpr std::size_t kExpatMemoryLimit = kMaxPropertyListBytes + (256 << 10);

// The bytes that expat holds on this thread. Its memory functions take no
// context, and a parser is used by the thread that made it, from start to
// end, so the count is the thread's; every parser frees all it took.
thread_local std::size_t expat_bytes_in_use = 0;

// Each block carries its size in front of it, where expat does not look.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

std::size_t& SizeOf(void* block) {
  return *static_cast<std::size_t*>(
      static_cast<void*>(static_cast<char*>(block) - kBlockHeader));
}

void* ExpatMalloc(std::size_t size) {
  if (size > kExpatMemoryLimit - expat_bytes_in_use) return nullptr;
  char* const base = static_cast<char*>(std::malloc(kBlockHeader + size));
  if (base == nullptr) return nullptr;
  expat_bytes_in_use += size;
  void* const block = base + kBlockHeader;
  SizeOf(block) = size;
  return block;
}

void ExpatFree(void* block) {
  if (block == nullptr) return;
  expat_bytes_in_use -= SizeOf(block);
  std::free(static_cast<char*>(block) - kBlockHeader);
}

// As realloc: on failure the block stays as it was.
void* ExpatRealloc(void* block, std::size_t size) {
  if (block == nullptr) return ExpatMalloc(size);
  const std::size_t old_size = SizeOf(block);
  if (size > old_size &&
      size - old_size > kExpatMemoryLimit - expat_bytes_in_use)
    return nullptr;
  char* const base = static_cast<char*>(std::realloc(
      static_cast<char*>(block) - kBlockHeader, kBlockHeader + size));
  if (base == nullptr) return nullptr;
  expat_bytes_in_use = expat_bytes_in_use - old_size + size;
  void* const moved = base + kBlockHeader;
  SizeOf(moved) = size;
  return moved;
}

}  // namespace

const XML_Memory_Handling_Suite kBoundedExpatMemory = {ExpatMalloc,
                                                       ExpatRealloc, ExpatFree};

}  // namespace appwarden::platform::linux_layer
