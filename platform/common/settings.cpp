#include "settings.h"

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool IsOne(const char* name) { return std::strcmp(Env(name), "1") == 0; }

Settings ReadSettings() {
  Settings settings;
  settings.headless = IsOne("TESSAROK_HEADLESS");
  settings.vsync = std::strcmp(Env("TESSAROK_VSYNC"), "0") != 0;
  settings.framesBeforeQuit = std::strtol(Env("TESSAROK_FRAMES"), nullptr, 10);
  if (settings.framesBeforeQuit < 0) settings.framesBeforeQuit = 0;
  settings.capturePath = Env("TESSAROK_CAPTURE");
  settings.vulkanValidation = IsOne("TESSAROK_VULKAN_VALIDATION");
  settings.callRecordPath = Env("TESSAROK_CALL_RECORD");
  settings.watch = IsOne("TESSAROK_WATCH");
  return settings;
}

}  // namespace

const Settings& GetSettings() {
  static const Settings settings = ReadSettings();
  return settings;
}

}  // namespace standin
