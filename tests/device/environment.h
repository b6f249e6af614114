// What the device and frame tests share: the window, a scratch working directory that
// holds the effect files (LoadEffects reads ./effectN.hlsl), stdout capture, and one
// Device per test suite (construction commits more than 2 GB of resources).
#pragma once

#include <gtest/gtest.h>
#include <standin.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/window.h"
#include "device/device.h"
#include "support/readback.h"

namespace tessarok_test {

inline HWND TestWindow() {
  static HWND window = CreateAppWindow("tessarok", 1280, 720);
  return window;
}

inline std::filesystem::path SourcePath(const std::string& relative) {
  return std::filesystem::path(TESSAROK_SOURCE_DIR) / relative;
}

inline std::string EffectName(int effectId) { return "effect" + std::to_string(effectId) + ".hlsl"; }

// A fresh temporary directory made the working directory for its lifetime.
class ScratchDirectory {
 public:
  ScratchDirectory() : previous_(std::filesystem::current_path()) {
    char pattern[] = "/tmp/tessarok-device-XXXXXX";
    path_ = mkdtemp(pattern);
    std::filesystem::current_path(path_);
  }
  ~ScratchDirectory() {
    std::filesystem::current_path(previous_);
    std::filesystem::remove_all(path_);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  // effectN.hlsl from tests/data/effects/<fixture>.
  void PutFixture(int effectId, const std::string& fixture) {
    Copy(SourcePath("tests/data/effects/" + fixture + ".hlsl"), effectId);
  }
  // effectN.hlsl from the shipped effects/effect<shippedId>.hlsl (by default N).
  void PutShipped(int effectId, int shippedId = -1) {
    Copy(SourcePath("effects/" + EffectName(shippedId < 0 ? effectId : shippedId)), effectId);
  }
  void Write(int effectId, const std::string& text) { std::ofstream(path_ / EffectName(effectId)) << text; }
  std::string Read(int effectId) const {
    std::ifstream in(path_ / EffectName(effectId));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  void Remove(int effectId) { std::filesystem::remove(path_ / EffectName(effectId)); }
  void RemoveAll() {
    for (int id = 0; id < 8; ++id) Remove(id);
  }

 private:
  void Copy(const std::filesystem::path& from, int effectId) {
    std::filesystem::copy_file(from, path_ / EffectName(effectId), std::filesystem::copy_options::overwrite_existing);
  }

  std::filesystem::path previous_;
  std::filesystem::path path_;
};

// Everything the action printed on stdout.
inline std::string CapturedStdout(const std::function<void()>& action) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  action();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

inline std::string NotFoundLines(int firstEffect, int lastEffect) {
  std::string lines;
  for (int id = firstEffect; id <= lastEffect; ++id) {
    for (int stage = 0; stage < 3; ++stage) lines += "File Not found : " + EffectName(id) + "\n";
  }
  return lines;
}

// One Device for the whole suite, built in a scratch directory holding the shipped effects
// 0 and 1; the suite ends by checking that destruction left no stand-in object alive.
class DeviceSuite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    TestWindow();
    liveAtStart = standin::LiveObjectsTotal();
    scratch = new ScratchDirectory();
    scratch->PutShipped(0);
    scratch->PutShipped(1);
    constructionOutput = CapturedStdout([] { device = new Device(TestWindow()); });
  }
  static void TearDownTestSuite() {
    delete device;
    device = nullptr;
    delete scratch;
    scratch = nullptr;
    EXPECT_EQ(standin::LiveObjectsTotal(), liveAtStart);
  }
  void SetUp() override { standin::ResetValidationErrors(); }

  // A colour target rests in COMMON between passes, a depth buffer in DEPTH_WRITE.
  static testsupport::Texels Read(ID3D12Resource* texture, D3D12_RESOURCE_STATES state) {
    return testsupport::ReadBack(device->device, device->commandQueue, texture, state);
  }

  static inline Device* device = nullptr;
  static inline ScratchDirectory* scratch = nullptr;
  static inline int liveAtStart = 0;
  static inline std::string constructionOutput;
};

}  // namespace tessarok_test
