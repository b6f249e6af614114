// What each frame writes into constant buffers 0 to 3, taken at the Unmap that hands the
// bytes to the GPU and compared bit for bit with the bytes worked out from the description.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "device/environment.h"
#include "frame/program_scene.h"
#include "support/reference_frame.h"

namespace tessarok_test {
namespace {

using reference::Bytes;

struct Upload {
  ID3D12Resource* resource;
  Bytes bytes;
};

void CollectUpload(ID3D12Resource* resource, const unsigned char* bytes, size_t size, void* uploads) {
  static_cast<std::vector<Upload>*>(uploads)->push_back({resource, Bytes(bytes, bytes + size)});
}

// Names the first float that differs, with both values, or is empty.
std::string FirstDifference(const Bytes& actual, const Bytes& expected, size_t from, size_t count) {
  for (size_t offset = from; offset < from + count; offset += 4) {
    if (std::memcmp(actual.data() + offset, expected.data() + offset, 4) == 0) continue;
    float a, e;
    std::memcpy(&a, actual.data() + offset, 4);
    std::memcpy(&e, expected.data() + offset, 4);
    std::ostringstream text;
    text.precision(9);
    text << "byte " << offset << ": " << a << " where " << e << " was expected";
    return text.str();
  }
  return "";
}

class FrameConstantsTest : public DeviceSuite {
 protected:
  static void SetUpTestSuite() {
    DeviceSuite::SetUpTestSuite();
    std::vector<Vertex> vertices = BuildCubeVertices();
    device->CreateVertexBuffer(0, vertices.data(), (UINT)(vertices.size() * sizeof(Vertex)), sizeof(Vertex));
  }

  // A pattern no frame writes, so that a short upload leaves it showing.
  static void Fill(ID3D12Resource* resource, unsigned char value) {
    void* mapped = nullptr;
    resource->Map(0, nullptr, &mapped);
    memset(mapped, value, (size_t)resource->GetDesc().Width);
    resource->Unmap(0, nullptr);
  }

  std::vector<Upload> RenderObserved(int frameIndex) {
    std::vector<Upload> uploads;
    standin::SetUnmapObserver(CollectUpload, &uploads);
    RenderFrame(*device, frameConstants, ProgramInstances(), renderTargetIds, frameIndex);
    standin::SetUnmapObserver(nullptr, nullptr);
    return uploads;
  }

  std::vector<int> renderTargetIds = {2, 3, 4, 5};
  FrameConstants frameConstants;
};

// The frame counter alone decides the camera and the time, so a frame far along costs no
// more than the first: RenderFrame is handed its index, as main hands it.
TEST_F(FrameConstantsTest, EveryFrameUploadsTheDescribedConstantsAndInstancesBitForBit) {
  const Bytes instances = reference::Instances();
  const unsigned char untouched = 0xA5;
  for (int frame : {0, 1, 2, 157, 1000}) {
    SCOPED_TRACE("frame " + std::to_string(frame));
    for (int id = 0; id < 4; ++id) Fill(device->constantBuffers[id], untouched);
    std::vector<Upload> uploads = RenderObserved(frame);

    const Bytes constants = reference::FrameConstants(frame);
    const Bytes* expected[4] = {&constants, &instances, &constants, &instances};
    ASSERT_EQ(uploads.size(), 4u) << "one upload to each of constant buffers 0 to 3";
    for (int id = 0; id < 4; ++id) {
      SCOPED_TRACE("constant buffer " + std::to_string(id));
      const Upload& upload = uploads[id];
      ASSERT_EQ(upload.resource, device->constantBuffers[id]);
      ASSERT_EQ(upload.bytes.size(), 32768u);
      EXPECT_EQ(FirstDifference(upload.bytes, *expected[id], 0, expected[id]->size()), "");
      size_t beyond = expected[id]->size();
      while (beyond < upload.bytes.size() && upload.bytes[beyond] == untouched) ++beyond;
      EXPECT_EQ(beyond, upload.bytes.size()) << "written past the record";
    }
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// The reference itself against the values the description quotes.
TEST(ReferenceFrameTest, AgreesWithTheQuotedValues) {
  reference::Generator generator;
  for (uint32_t quoted : {35u, 209u, 555u, 1284u, 2951u, 6841u, 15906u, 36988u, 20457u, 3302u, 5981u, 31797u}) {
    EXPECT_EQ(generator.Next(), quoted);
  }
  const Bytes instances = reference::Instances();
  float record0[20];
  std::memcpy(record0, instances.data(), sizeof(record0));
  const float quotedRecord0[7] = {-2.9491875f, -2.980865f, -2.9967957f, 0.019592585f, 0.045029372f, 0.10438697f, 1.0f};
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(record0[12 + i], quotedRecord0[i]);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(record0[16 + i], quotedRecord0[3 + i]);

  float sine, cosine;
  reference::SinCos(reference::FromBits(0x40490FDB), &sine, &cosine);
  EXPECT_EQ(sine, 0.0f);
  EXPECT_EQ(cosine, -1.0f);
  reference::SinCos(100.0f, &sine, &cosine);
  EXPECT_NEAR(sine, -0.5063680f, 1e-7f);
  EXPECT_NEAR(cosine, 0.8623174f, 1e-7f);

  const reference::Matrix4 view = reference::View(0);
  const float quotedView[16] = {0, -0.5547002f, -0.8320503f, 0, 0, 0.8320503f, -0.5547002f, 0,
                                1, 0,           0,           0, 0, 0,          3.605551f,   1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(view[i], quotedView[i], 1e-6f) << "view element " << i;
  const reference::Matrix4 projection = reference::Projection();
  EXPECT_NEAR(projection[0], 0.5625002f, 1e-7f);
  EXPECT_NEAR(projection[5], 1.0000004f, 1e-7f);
  EXPECT_NEAR(projection[10], 1.0003908f, 1e-7f);
  EXPECT_NEAR(projection[14], -0.1000391f, 1e-7f);

  const reference::Vec eye = reference::Eye(157);
  EXPECT_NEAR(eye.x, 0.00238898f, 1e-8f);
  EXPECT_NEAR(eye.z, 2.999999f, 1e-6f);
  EXPECT_NEAR(reference::Eye(1).z, 0.0299995f, 1e-7f);
}

}  // namespace
}  // namespace tessarok_test
