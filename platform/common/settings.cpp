#include "settings.h"

#include <cstdio>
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

// The minor version of "1.0" to "1.3"; anything else is refused with a note and leaves 1.3.
uint32_t VulkanApiMinor(const char* value) {
  if (!*value) return 3;
  if (std::strlen(value) == 3 && value[0] == '1' && value[1] == '.' && value[2] >= '0' && value[2] <= '3') {
    return static_cast<uint32_t>(value[2] - '0');
  }
  std::fprintf(stderr, "D3D12 stand-in: TESSAROK_VULKAN_API=%s is not one of 1.0 to 1.3; using 1.3\n", value);
  return 3;
}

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
  settings.vulkanApiMinor = VulkanApiMinor(Env("TESSAROK_VULKAN_API"));
  settings.callRecordPath = Env("TESSAROK_CALL_RECORD");
  settings.watch = IsOne("TESSAROK_WATCH");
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
