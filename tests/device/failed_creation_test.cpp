// A platform object that cannot be created: the constructor names it on stdout, releases
// what it has built and exits with code 1, instead of running on with a null member.
#include <gtest/gtest.h>
#include <standin.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "device/environment.h"

namespace tessarok_test {
namespace {

int liveBeforeDevice = 0;

// Runs in the child at exit: what the failed construction left alive beyond the window.
void ReportLeftAlive() { fprintf(stderr, "left alive: %d\n", standin::LiveObjectsTotal() - liveBeforeDevice); }

void ConstructWithFailingCall(standin::FaultPoint point, long call) {
  ScratchDirectory scratch;
  scratch.PutShipped(0);
  TestWindow();
  liveBeforeDevice = standin::LiveObjectsTotal();
  atexit(ReportLeftAlive);
  // The death test matches stderr; send stdout there.
  fflush(stdout);
  dup2(2, 1);
  standin::ArmFault(point, call);
  Device device(TestWindow());
}

TEST(FailedCreationDeathTest, ExitsNamingTheObjectAfterReleasingWhatExists) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Committed resources in creation order: the swap chain's two buffers, then the
  // Device's 130 textures (depth buffers and offscreen targets), 256 buffers and 32
  // constant buffers.
  struct Case {
    long call;
    const char* output;
  };
  const Case cases[] = {
      {1, "IDXGISwapChain : cant create\nleft alive: 0\n"},
      {3, "ID3D12Resource : cant create\nleft alive: 0\n"},
      {133, "ID3D12Resource : cant create\nleft alive: 0\n"},
      {420, "ID3D12Resource : cant create\nleft alive: 0\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(ConstructWithFailingCall(standin::FaultPoint::CreateCommittedResource, c.call),
                testing::ExitedWithCode(1), c.output)
        << "call " << c.call;
  }
}

}  // namespace
}  // namespace tessarok_test
