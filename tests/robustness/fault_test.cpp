// The system's answers to platform calls that fail, provoked by the stand-in's fault
// injection (the N-th call of an entry point fails as the platform would fail it).
#include <gtest/gtest.h>
#include <standin.h>

#include "app/frame.h"
#include "app/scene.h"
#include "robustness/robustness_support.h"

namespace tessarok_test {
namespace {

using standin::FaultPoint;

// Disarms on every exit, so that one test's fault never reaches the next.
class ArmedFault {
 public:
  ArmedFault(FaultPoint point, long nthCall) : point_(point) { standin::ArmFault(point, nthCall); }
  ~ArmedFault() { standin::ArmFault(point_, 0); }
  ArmedFault(const ArmedFault&) = delete;
  ArmedFault& operator=(const ArmedFault&) = delete;

 private:
  FaultPoint point_;
};

class Faults : public DeviceSuite {
 protected:
  static void SetUpTestSuite() {
    DeviceSuite::SetUpTestSuite();
    std::vector<Vertex> cubeVertices = BuildCubeVertices();
    device->CreateVertexBuffer(0, cubeVertices.data(), (UINT)(cubeVertices.size() * sizeof(Vertex)),
                               sizeof(Vertex));
  }

  std::string Frames(int count) {
    return CapturedStdout([&] {
      for (int i = 0; i < count; ++i) RenderFrame(*device, frameConstants_, instances_, renderTargetIds_, frame_++);
    });
  }

  std::vector<InstanceData> instances_ = BuildInstances(256);
  std::vector<int> renderTargetIds_ = {2, 3, 4, 5};
  FrameConstants frameConstants_;
  int frame_ = 0;
};

TEST_F(Faults, AFailedMapIsPrintedOnceAndTheFramesGoOn) {
  // A frame maps constant buffers 0, 1, 2 and 3, in that order: each may be the one.
  for (long nthMap = 1; nthMap <= 4; ++nthMap) {
    LiveCounts before = CountLiveObjects();
    {
      ArmedFault fault(FaultPoint::Map, nthMap);
      EXPECT_EQ(Frames(2), "Failed Map\n") << "map " << nthMap;
    }
    EXPECT_EQ(Frames(1), "");
    EXPECT_EQ(LiveCountDifferences(before, CountLiveObjects()), "");
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(Faults, AFailedPipelineStateIsPrintedWithItsFileAndLeavesNoRootSignature) {
  ScratchDirectory workingDirectory;
  for (int id = 0; id < 8; ++id) PutQuietEffect(id);
  int blobs = standin::LiveObjects(standin::ObjectKind::Blob);
  std::string output;
  {
    ArmedFault fault(FaultPoint::CreateGraphicsPipelineState, 1);
    output = CapturedStdout([] { device->LoadEffects(); });
  }
  EXPECT_EQ(output, "ID3D12PipelineState : cant create filename=effect0.hlsl\n");
  EXPECT_FALSE(EffectPresent(*device, 0));
  for (int id = 1; id < 8; ++id) EXPECT_TRUE(EffectPresent(*device, id)) << "effect " << id;
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), 7);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), 7);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), blobs);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(Faults, AFailedPresentLetsTheFramesGoOn) {
  LiveCounts before = CountLiveObjects();
  {
    ArmedFault fault(FaultPoint::Present, 2);
    EXPECT_EQ(Frames(4), "");
  }
  EXPECT_EQ(Frames(2), "");
  EXPECT_EQ(LiveCountDifferences(before, CountLiveObjects()), "");
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// The real binary, from the outside: where it fails and where it goes on.
class FaultedRuns : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(SourcePath("effects/effect0.hlsl"), "effect0.hlsl");
    std::filesystem::copy_file(SourcePath("effects/effect1.hlsl"), "effect1.hlsl");
  }
  ScratchDirectory workingDirectory_;
};

// The stand-in's swap chain creates its two buffers as committed resources; then the
// constructor creates 64 offscreen targets, 66 depth buffers, 32 constant buffers and 256
// buffers. Whichever of those 420 the platform refuses, the program names what it could
// not create and ends with exit code 1, before drawing anything.
TEST_F(FaultedRuns, AResourceRefusedDuringConstructionEndsTheProgramInOrder) {
  const std::string swapChain = "IDXGISwapChain : cant create\n";
  const std::string resource = "ID3D12Resource : cant create\n";
  const std::pair<long, std::string> cases[] = {{1, swapChain},  {2, swapChain},  {3, resource},
                                                {66, resource},  {67, resource},  {132, resource},
                                                {133, resource}, {164, resource}, {165, resource},
                                                {420, resource}};
  for (const auto& [nthResource, expected] : cases) {
    ProcessResult run = RunTessarok(std::filesystem::current_path(),
                                    "TESSAROK_FRAMES=1 TESSAROK_FAULT=CreateCommittedResource=" +
                                        std::to_string(nthResource));
    EXPECT_EQ(run.exitCode, 1) << "resource " << nthResource << "\n" << run.errors;
    EXPECT_EQ(run.output, expected) << "resource " << nthResource;
  }
  // One past the last: construction succeeds and the run ends normally.
  ProcessResult run = RunTessarok(std::filesystem::current_path(), "TESSAROK_FRAMES=1 TESSAROK_FAULT=CreateCommittedResource=421");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
}

TEST_F(FaultedRuns, AFailedPresentDoesNotStopTheProgram) {
  ProcessResult clean = RunTessarok(std::filesystem::current_path(), "TESSAROK_FRAMES=5");
  ProcessResult faulted = RunTessarok(std::filesystem::current_path(), "TESSAROK_FRAMES=5 TESSAROK_FAULT=Present=2");
  EXPECT_EQ(clean.exitCode, 0) << clean.errors;
  EXPECT_EQ(faulted.exitCode, 0) << faulted.errors;
  EXPECT_EQ(faulted.output, clean.output);
}

}  // namespace
}  // namespace tessarok_test
