// The memory that expat may take while it reads one property list, bounded:
// a list that would make expat allocate more than its text and the deepest
// nesting allowed need is refused as soon as expat asks for the memory.
#ifndef APPWARDEN_PLATFORM_LINUX_EXPAT_MEMORY_H_
#define APPWARDEN_PLATFORM_LINUX_EXPAT_MEMORY_H_

#include <expat.h>

namespace appwarden::platform::linux_layer {

// expat's memory functions, counting what each thread's parsers hold and
// failing an allocation past the bound. A parser must be made, used and freed
// on one thread.
extern const XML_Memory_Handling_Suite kBoundedExpatMemory;

}  // namespace appwarden::platform::linux_layer

#endif  // APPWARDEN_PLATFORM_LINUX_EXPAT_MEMORY_H_
