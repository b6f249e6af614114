#pragma once

// Argument checks of the math helpers. They stay active in every build, Release included:
// a violated precondition would otherwise yield silent NaNs or infinities in the matrices
// that reach the GPU, far from the call that caused them.
#define CHECK_ARGUMENT(condition, text) \
  ((condition) ? static_cast<void>(0) : FailArgumentCheck(text, __FILE__, __LINE__, __func__))

// Prints the failed check with its source location on stderr, as a failed assertion
// does, and aborts.
[[noreturn]] void FailArgumentCheck(const char* text, const char* file, int line, const char* function);
