#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/scene.h"

namespace {

// Taken during static initialisation, before any test draws.
const RandomState stateAtStart = randomState;

const RandomState kInitialState = {1, 2345678, 9012345};

bool operator==(const RandomState& a, const RandomState& b) { return a.s0 == b.s0 && a.s1 == b.s1 && a.s2 == b.s2; }

class Random : public ::testing::Test {
 protected:
  void SetUp() override { randomState = kInitialState; }
};

TEST_F(Random, StartsFromTheFixedSeed) { EXPECT_TRUE(stateAtStart == kInitialState); }

TEST_F(Random, FirstTwelveIntegers) {
  const std::uint32_t expected[] = {35, 209, 555, 1284, 2951, 6841, 15906, 36988, 20457, 3302, 5981, 31797};
  for (std::uint32_t value : expected) {
    EXPECT_EQ(RandomInt(), value);
  }
}

// A step that yields 0 or 65535 gives the exact ends of both ranges.
TEST_F(Random, UnitAndSignedReachTheirEndsExactly) {
  struct Case {
    RandomState state;
    std::uint32_t step;
    float unit;
    float signedValue;
  };
  const Case cases[] = {
      {{0, 0, 0}, 0, 0.0f, -1.0f},
      {{0xFFFF0000u, 0xFFFFu, 0}, 65535, 1.0f, 1.0f},
      {{0x7FFF0000u, 0x80000000u, 7}, 65535, 1.0f, 1.0f},
      {{0x80000000u, 0x80000000u, 7}, 0, 0.0f, -1.0f},
  };
  for (const Case& c : cases) {
    randomState = c.state;
    EXPECT_EQ(RandomInt(), c.step);
    randomState = c.state;
    EXPECT_EQ(RandomUnit(), c.unit);
    randomState = c.state;
    EXPECT_EQ(RandomSigned(), c.signedValue);
  }
}

void ExpectInstance(const InstanceData& instance, float x, float y, float z, float r, float g, float b) {
  const float expectedWorld[16] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, x, y, z, 1};
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(instance.world.m[i], expectedWorld[i]) << "world element " << i;
  }
  EXPECT_FLOAT_EQ(instance.color[0], r);
  EXPECT_FLOAT_EQ(instance.color[1], g);
  EXPECT_FLOAT_EQ(instance.color[2], b);
  EXPECT_EQ(instance.color[3], 1.0f);
}

TEST_F(Random, FirstTwoInstances) {
  const std::vector<InstanceData> instances = BuildInstances(2);
  ASSERT_EQ(instances.size(), 2u);
  ExpectInstance(instances[0], -2.9491875f, -2.980865f, -2.9967957f, 0.019592585f, 0.045029372f, 0.10438697f);
  ExpectInstance(instances[1], -1.1270771f, 0.38640404f, -1.54374f, 0.050385289f, 0.091264211f, 0.4851911f);
}

TEST_F(Random, SceneTakesSixDrawsPerInstance) {
  const std::vector<InstanceData> instances = BuildInstances(256);
  ASSERT_EQ(instances.size(), 256u);
  const RandomState afterScene = randomState;

  randomState = kInitialState;
  for (int i = 0; i < 1536; ++i) {
    RandomInt();
  }
  EXPECT_TRUE(randomState == afterScene);

  // The state is left advanced, so a second list differs from the first.
  randomState = afterScene;
  const std::vector<InstanceData> again = BuildInstances(1);
  EXPECT_NE(again[0].world.m[12], instances[0].world.m[12]);
}

TEST_F(Random, SceneStaysWithinItsBounds) {
  for (const InstanceData& instance : BuildInstances(256)) {
    for (int axis = 12; axis < 15; ++axis) {
      EXPECT_GE(instance.world.m[axis], -3.0f);
      EXPECT_LE(instance.world.m[axis], 3.0f);
    }
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_GE(instance.color[channel], 0.0f);
      EXPECT_LE(instance.color[channel], 1.0f);
    }
    EXPECT_EQ(instance.color[3], 1.0f);
  }
}

TEST_F(Random, EmptyAndNegativeCountsDrawNothing) {
  EXPECT_TRUE(BuildInstances(0).empty());
  EXPECT_TRUE(BuildInstances(-1).empty());
  EXPECT_TRUE(randomState == kInitialState);
}

}  // namespace
