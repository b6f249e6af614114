#include "settings.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsOne(const char* name) { return std::strcmp(Env(name), "1") == 0; }

// A positive number, or the default when the variable is unset or holds anything else.
double Positive(const char* name, double fallback) {
  const char* text = Env(name);
  char* end = nullptr;
  double value = std::strtod(text, &end);
  return end != text && *end == '\0' && value > 0 && value < 1e9 ? value : fallback;
}

Settings ReadSettings() {
  Settings settings;
  settings.headless = IsOne("TESSAROK_HEADLESS");
  settings.vsync = std::strcmp(Env("TESSAROK_VSYNC"), "0") != 0;
  settings.framesBeforeQuit = std::strtol(Env("TESSAROK_FRAMES"), nullptr, 10);
  if (settings.framesBeforeQuit < 0) settings.framesBeforeQuit = 0;
  settings.capturePath = Env("TESSAROK_CAPTURE");
  settings.vulkanValidation = IsOne("TESSAROK_VULKAN_VALIDATION");
  settings.callRecordPath = Env("TESSAROK_CALL_RECORD");
  settings.compileSeconds = Positive("TESSAROK_COMPILE_SECONDS", settings.compileSeconds);
  settings.compileMegabytes = std::max(1L, std::lround(Positive("TESSAROK_COMPILE_MEGABYTES", settings.compileMegabytes)));
  return settings;
}

}  // namespace

const Settings& GetSettings() {
  static const Settings settings = ReadSettings();
  return settings;
}

}  // namespace standin
