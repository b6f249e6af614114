#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "math/sincos.h"
#include "support/reference_frame.h"

namespace {

std::uint32_t Bits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(ScalarSinCos, ZeroAndPiAreExact) {
  float sine = 1;
  float cosine = 0;
  ScalarSinCos(0.0f, &sine, &cosine);
  EXPECT_EQ(Bits(sine), Bits(0.0f));
  EXPECT_EQ(cosine, 1.0f);

  // π rounds to one turn, leaving -π, which folds to 0 with the cosine's sign flipped.
  ScalarSinCos(3.1415927f, &sine, &cosine);
  EXPECT_EQ(sine, 0.0f);
  EXPECT_EQ(cosine, -1.0f);
}

TEST(ScalarSinCos, HundredCarriesTheSinglePrecisionReduction) {
  float sine;
  float cosine;
  ScalarSinCos(100.0f, &sine, &cosine);
  EXPECT_NEAR(sine, -0.5063680f, 1e-7f);
  EXPECT_NEAR(cosine, 0.8623174f, 1e-7f);
}

TEST(ScalarSinCos, CloseToExactOverSeveralTurns) {
  for (float value = -20.0f; value <= 20.0f; value += 0.01f) {
    float sine;
    float cosine;
    ScalarSinCos(value, &sine, &cosine);
    EXPECT_NEAR(sine, std::sin(static_cast<double>(value)), 2e-6) << value;
    EXPECT_NEAR(cosine, std::cos(static_cast<double>(value)), 2e-6) << value;
  }
}

// Every step as described, to the bit: the folds' edges, a sweep over several turns, and
// the arguments on either side of each half turn, where the rounding to the nearest turn
// changes.
TEST(ScalarSinCos, FollowsTheDescribedStepsBitForBit) {
  std::vector<float> values = {1.5707964f, -1.5707964f, 3.1415927f, -3.1415927f};
  for (float value = -40.0f; value <= 40.0f; value += 0.00737f) values.push_back(value);
  for (int turn = -6; turn <= 6; ++turn) {
    float edge = (turn + 0.5f) * 6.2831855f;
    for (int step = 0; step < 32; ++step) edge = std::nextafter(edge, 2.0f * edge);
    for (int step = 0; step < 64; ++step) {
      values.push_back(edge);
      values.push_back(-edge);
      edge = std::nextafter(edge, 0.0f);
    }
  }
  for (float value : values) {
    float sine, cosine, expectedSine, expectedCosine;
    ScalarSinCos(value, &sine, &cosine);
    tessarok_test::reference::SinCos(value, &expectedSine, &expectedCosine);
    ASSERT_EQ(Bits(sine), Bits(expectedSine)) << value;
    ASSERT_EQ(Bits(cosine), Bits(expectedCosine)) << value;
  }
}

// Except at ±π, where both signs fold to y = π - π, a +0 sine either way.
TEST(ScalarSinCos, NegatedAngleNegatesSineKeepsCosineBitForBit) {
  const float values[] = {0.0f, 1e-30f, 0.5f, 1.5707964f, 2.0f, 3.0f, 4.712389f, 100.0f, 12345.678f, 1e6f};
  for (float value : values) {
    float sine;
    float cosine;
    float negatedSine;
    float negatedCosine;
    ScalarSinCos(value, &sine, &cosine);
    ScalarSinCos(-value, &negatedSine, &negatedCosine);
    EXPECT_EQ(Bits(negatedSine), Bits(-sine)) << value;
    EXPECT_EQ(Bits(negatedCosine), Bits(cosine)) << value;
  }
}

}  // namespace
