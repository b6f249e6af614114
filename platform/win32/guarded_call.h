// Entry points are C functions: a failure inside the stand-in (out of memory, a system
// error from a lock) becomes the entry point's failure value instead of an exception.
#pragma once

#include <cstdio>
#include <exception>

namespace standin::win32 {

template <class Result, class Body>
Result GuardedCall(const char* call, Result failure, Body body) noexcept {
  try {
    return body();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Win32 stand-in: %s failed: %s\n", call, error.what());
    return failure;
  }
}

}  // namespace standin::win32
