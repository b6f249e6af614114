// Long runs: reloading the effects and rendering frames for as long as a user would must
// not let a single stand-in object pile up, nor make the stand-in report a breach.
// The resident-memory figures are printed for the benchmark report, never asserted.
// The test command runs 100 reloads and 300 frames: a leak of one object a step shows in
// either, and both fit a 2-core machine with a wide margin. TESSAROK_SOAK_RELOADS and
// TESSAROK_SOAK_FRAMES (more than 100) set longer runs; scripts/soak runs the full lengths
// of 1000 reloads and 10000 frames.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstdio>
#include <cstdlib>

#include "app/frame.h"
#include "app/scene.h"
#include "robustness/robustness_support.h"

namespace tessarok_test {
namespace {

int SoakLength(const char* variable, int standard) {
  const char* text = std::getenv(variable);
  int length = text ? std::atoi(text) : 0;
  return length > 100 ? length : standard;
}

// A long run checks the live counts and the validation errors every kCheckEvery frames,
// so a failure names the stretch it began in.
constexpr int kCheckEvery = 100;

class Soak : public DeviceSuite {};

// Each reload is followed by a pass that draws with the new effect 0, as the frame after
// an F5 does. (Without a submission in between, lavapipe holds every destroyed pipeline
// until the next one: about 1.9 MB a reload, given back at that submission.)
TEST_F(Soak, RepeatedReloadsPrintTheSameAndKeepEveryLiveCount) {
  const int reloads = SoakLength("TESSAROK_SOAK_RELOADS", 100);
  std::string first = CapturedStdout([] { device->LoadEffects(); });
  EXPECT_TRUE(EffectPresent(*device, 0));
  LiveCounts before = CountLiveObjects();
  long residentBefore = ResidentKilobytes();
  for (int reload = 1; reload < reloads; ++reload) {
    std::string output = CapturedStdout([] { device->LoadEffects(); });
    ASSERT_EQ(output, first) << "reload " << reload;
    ASSERT_TRUE(EffectPresent(*device, 0)) << "reload " << reload;
    ASSERT_EQ(LiveCountDifferences(before, CountLiveObjects()), "") << "reload " << reload;
  }
  EXPECT_TRUE(EffectPresent(*device, 0));
  EXPECT_TRUE(EffectPresent(*device, 1));
  EXPECT_EQ(standin::ValidationErrors(), 0);
  long residentAfter = ResidentKilobytes();
  fprintf(stderr, "soak: %d reloads: resident %ld kB after the first, %ld kB after the last (%+ld kB)\n", reloads,
          residentBefore, residentAfter, residentAfter - residentBefore);
}

TEST_F(Soak, LongHeadlessRunKeepsEveryLiveCountAndRaisesNoValidationError) {
  std::vector<Vertex> cubeVertices = BuildCubeVertices();
  device->CreateVertexBuffer(0, cubeVertices.data(), (UINT)(cubeVertices.size() * sizeof(Vertex)), sizeof(Vertex));
  std::vector<InstanceData> instances = BuildInstances(256);
  std::vector<int> renderTargetIds = {2, 3, 4, 5};
  FrameConstants frameConstants;
  const int frames = SoakLength("TESSAROK_SOAK_FRAMES", 300);

  LiveCounts before;
  long residentAt100 = 0;
  std::string output = CapturedStdout([&] {
    for (int frame = 0; frame < frames; ++frame) {
      RenderFrame(*device, frameConstants, instances, renderTargetIds, frame);
      if (frame == 99) {
        before = CountLiveObjects();
        residentAt100 = ResidentKilobytes();
      }
      if (frame >= 99 && frame % kCheckEvery == kCheckEvery - 1) {
        ASSERT_EQ(LiveCountDifferences(before, CountLiveObjects()), "") << "frame " << frame;
        ASSERT_EQ(standin::ValidationErrors(), 0) << "frame " << frame;
      }
    }
  });
  EXPECT_EQ(output, "");
  EXPECT_EQ(LiveCountDifferences(before, CountLiveObjects()), "");
  EXPECT_EQ(standin::ValidationErrors(), 0);
  long residentEnd = ResidentKilobytes();
  fprintf(stderr, "soak: %d frames: resident %ld kB after frame 100, %ld kB at the end (%+ld kB)\n", frames,
          residentAt100, residentEnd, residentEnd - residentAt100);
}

}  // namespace
}  // namespace tessarok_test
