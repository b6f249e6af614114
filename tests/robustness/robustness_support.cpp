#include "robustness/robustness_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace tessarok_test {

LiveCounts CountLiveObjects() {
  LiveCounts counts{};
  for (int kind = 0; kind < static_cast<int>(standin::ObjectKind::Count); ++kind) {
    counts[kind] = standin::LiveObjects(static_cast<standin::ObjectKind>(kind));
  }
  return counts;
}

std::string LiveCountDifferences(const LiveCounts& before, const LiveCounts& after) {
  std::string differences;
  for (int kind = 0; kind < static_cast<int>(standin::ObjectKind::Count); ++kind) {
    if (before[kind] == after[kind]) continue;
    differences += std::string(standin::ObjectKindName(static_cast<standin::ObjectKind>(kind))) + " " +
                   std::to_string(before[kind]) + " -> " + std::to_string(after[kind]) + "\n";
  }
  return differences;
}

long ResidentKilobytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void CopyFolderContents(const std::filesystem::path& from) {
  std::filesystem::copy(from, std::filesystem::current_path(), std::filesystem::copy_options::recursive);
}

void PutQuietEffect(int effectId) {
  std::filesystem::copy_file(SourcePath("effects/effect0.hlsl"), EffectName(effectId),
                             std::filesystem::copy_options::overwrite_existing);
}

bool EffectPresent(Device& device, int effectId) {
  static const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int target = 2;
  device.BeginPass(&target, 1, 2, white);
  bool present = device.SetEffect(effectId);
  device.EndPass(1);
  return present;
}

namespace {

std::string ReadWhole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

ProcessResult RunTessarok(const std::filesystem::path& workingDirectory, const std::string& environment,
                          int timeoutSeconds) {
  std::filesystem::path output = workingDirectory / "stdout.txt";
  std::filesystem::path errors = workingDirectory / "stderr.txt";
  std::string command = "cd '" + workingDirectory.string() + "' && env TESSAROK_HEADLESS=1 TESSAROK_VSYNC=0 " +
                        environment + " timeout " + std::to_string(timeoutSeconds) + " '" + TESSAROK_BINARY +
                        "' >'" + output.string() + "' 2>'" + errors.string() + "'";
  int status = std::system(command.c_str());
  ProcessResult result;
  // The shell reports a program ended by a signal as 128 + the signal number.
  if (WIFEXITED(status) && WEXITSTATUS(status) < 128) result.exitCode = WEXITSTATUS(status);
  result.output = ReadWhole(output);
  result.errors = ReadWhole(errors);
  std::filesystem::remove(output);
  std::filesystem::remove(errors);
  return result;
}

}  // namespace tessarok_test
