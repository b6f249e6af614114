// The one read-back helper of the pixel tests: copies a texture to a readback buffer and
// compares its texels, naming the first pixel that differs. Also the fixture every
// stand-in test derives from: at the end it checks that no stand-in object is left alive
// and that the only validation errors are the ones the test provoked on purpose.
#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <d3d12.h>

namespace testsupport {

using Rgba = std::array<float, 4>;

struct Texels {
  UINT width = 0;
  UINT height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  std::vector<uint8_t> bytes;  // rows packed, top row first

  // The texel as floats: UNORM8 channels scaled to 0..1; a depth texel in channel 0.
  Rgba At(UINT x, UINT y) const;
};

// Copies subresource 0 of the texture, which is in `state` and left in it, through a
// readback buffer (row pitch rounded up to 256 bytes); fails the test on errors.
// A whole-resource transition barrier.
D3D12_RESOURCE_BARRIER Transition(ID3D12Resource* resource, D3D12_RESOURCE_STATES before,
                                  D3D12_RESOURCE_STATES after);

Texels ReadBack(ID3D12Device* device, ID3D12CommandQueue* queue, ID3D12Resource* texture,
                D3D12_RESOURCE_STATES state);

// Every texel within the tolerance of the expected value (channels the format lacks are
// not compared); on failure names the first pixel that differs, its expected and actual value.
::testing::AssertionResult AllTexelsNear(const Texels& texels, const Rgba& expected, float tolerance = 1e-3f);
::testing::AssertionResult TexelNear(const Texels& texels, UINT x, UINT y, const Rgba& expected,
                                     float tolerance = 1e-3f);

class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Declares that the test provokes `count` breaches of the rule.
  void ExpectErrors(const char* rule, int count) { expectedErrors_[rule] += count; }

 private:
  int liveAtStart_ = 0;
  std::map<std::string, int> expectedErrors_;
};

// Live stand-in objects apart from windows, which the system never destroys.
int LiveObjectsExceptWindows();

}  // namespace testsupport
