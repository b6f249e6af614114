// The stand-in's environment settings, read once at first use (documented in README.md).
#pragma once

#include <cstdint>
#include <string>

namespace standin {

struct Settings {
  bool headless = false;          // TESSAROK_HEADLESS=1
  bool vsync = true;              // TESSAROK_VSYNC=0 turns the refresh wait off
  long framesBeforeQuit = 0;      // TESSAROK_FRAMES=N, 0 = run until quit
  std::string capturePath;        // TESSAROK_CAPTURE=FILE.png (a %d numbers every frame)
  bool vulkanValidation = false;  // TESSAROK_VULKAN_VALIDATION=1
  uint32_t vulkanApiMinor = 3;     // TESSAROK_VULKAN_API=1.N: ask Vulkan for 1.N at most
  std::string callRecordPath;     // TESSAROK_CALL_RECORD=FILE: the whole run's call record
  bool watch = false;             // TESSAROK_WATCH=1: a save of an effect's file presses F5
  double compileSeconds = 20;     // TESSAROK_COMPILE_SECONDS=S: the longest one compile may take
  long compileMegabytes = 2048;   // TESSAROK_COMPILE_MEGABYTES=N: the memory one compile may take
};

const Settings& GetSettings();

}  // namespace standin
