#include "validation.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include <standin.h>

namespace standin {
namespace {

struct ErrorTally {
  std::mutex mutex;
  int total = 0;
  std::map<std::string, int> byRule;
};

ErrorTally& Tally() {
  static ErrorTally tally;
  return tally;
}

}  // namespace

void ReportError(const char* api, const char* call, const char* rule, const char* format, ...) {
  char what[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(what, sizeof what, format, args);
  va_end(args);
  std::fprintf(stderr, "%s ERROR: %s: %s [%s]\n", api, call, what, rule);

  ErrorTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  tally.total++;
  tally.byRule[rule]++;
}

int ValidationErrors() {
  ErrorTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  return tally.total;
}

int ValidationErrors(const char* rule) {
  ErrorTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  auto found = tally.byRule.find(rule);
  return found == tally.byRule.end() ? 0 : found->second;
}

void ResetValidationErrors() {
  ErrorTally& tally = Tally();
  std::lock_guard<std::mutex> lock(tally.mutex);
  tally.total = 0;
  tally.byRule.clear();
}

}  // namespace standin
