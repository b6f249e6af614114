// What the robustness suites share: a working directory filled with effect files, the
// live count of every stand-in kind, the resident set size, and running the real binary.
#pragma once

#include <gtest/gtest.h>
#include <standin.h>

#include <array>
#include <filesystem>
#include <string>

#include "device/environment.h"

namespace tessarok_test {

using LiveCounts = std::array<int, static_cast<int>(standin::ObjectKind::Count)>;

LiveCounts CountLiveObjects();
// Names every kind whose count differs, with both counts; empty when they agree.
std::string LiveCountDifferences(const LiveCounts& before, const LiveCounts& after);

// Resident set size of this process in kilobytes.
long ResidentKilobytes();

// Copies every file and folder of `from` into the working directory.
void CopyFolderContents(const std::filesystem::path& from);

// effectN.hlsl from the shipped effect 0, which builds with no message at all.
void PutQuietEffect(int effectId);

// SetEffect inside a pass of its own, as the frame calls it.
bool EffectPresent(Device& device, int effectId);

struct ProcessResult {
  int exitCode = -1;   // -1 when the process did not exit normally (a signal)
  std::string output;  // its stdout
  std::string errors;  // its stderr
};

// Runs the real tessarok in `workingDirectory` with the extra environment assignments
// ("NAME=value ..."), headless and without vsync; a run still going after timeoutSeconds
// is ended (exit code 124), so that a hang fails the test instead of stalling the suite.
ProcessResult RunTessarok(const std::filesystem::path& workingDirectory, const std::string& environment,
                          int timeoutSeconds = 300);

}  // namespace tessarok_test
