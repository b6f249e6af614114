// What a helper process (the compile server and its worker) does to itself after the fork:
// it lives no longer than its parent, holds none of the program's descriptors, and its
// memory can be bounded and read.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace standin::d3dcompiler {

// SIGKILL when the thread that forked this process ends; ends at once when parent (the
// process that forked it) has already gone.
void DieWithParent(pid_t parent);

// Closes every descriptor but the standard streams and keep.
void KeepOnlyDescriptors(int keep);

// stdin and stdout become /dev/null: they are the program's, and a pipe on them must end
// with the program.
void LeaveStandardStreams();

// A crash is an answer, not an event: the process dies by the signal, quietly and without
// a core file, rather than in the handlers (crash reporters, sanitizers, fuzzers) it
// inherited.
void DieQuietlyOnFaults();

// AddressSanitizer reserves terabytes of address space up front, so no address-space limit
// can bound its processes; they are watched by their resident size instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceBounds = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceBounds = false;
#else
constexpr bool kAddressSpaceBounds = true;
#endif
#else
constexpr bool kAddressSpaceBounds = true;
#endif

// Lets this process's address space grow by at most bytes from its present size.
void BoundAddressSpace(uint64_t bytes);

// The resident size of process pid (0 for this one); 0 when it cannot be read.
uint64_t ResidentBytes(pid_t pid = 0);

}  // namespace standin::d3dcompiler
