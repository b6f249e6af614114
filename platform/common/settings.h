// The stand-in's environment settings, read once at first use (documented in README.md).
#pragma once

#include <string>

namespace standin {

struct Settings {
  bool headless = false;          // TESSAROK_HEADLESS=1
  bool vsync = true;              // TESSAROK_VSYNC=0 turns the refresh wait off
  long framesBeforeQuit = 0;      // TESSAROK_FRAMES=N, 0 = run until quit
  std::string capturePath;        // TESSAROK_CAPTURE=FILE.png (a %d numbers every frame)
  bool vulkanValidation = false;  // TESSAROK_VULKAN_VALIDATION=1
  std::string callRecordPath;     // TESSAROK_CALL_RECORD=FILE: the whole run's call record
  bool watch = false;             // TESSAROK_WATCH=1: a save of an effect's file presses F5
};

const Settings& GetSettings();

}  // namespace standin
