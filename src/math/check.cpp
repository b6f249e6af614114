/*
 * Reports a failed argument check and ends the program, flushing the message before the abort.
 */
#include "math/check.h"

#include <cstdio>
#include <cstdlib>

void FailArgumentCheck(const char* text, const char* file, int line, const char* function) {
  std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, text);
  std::fflush(stderr);
  std::abort();
}
