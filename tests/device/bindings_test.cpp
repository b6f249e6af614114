// Uploads, vertex buffer views and the refusal of IDs and sizes outside their spaces.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>
#include <vector>

#include "device/environment.h"

namespace tessarok_test {
namespace {

const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class BindingsTest : public DeviceSuite {
 protected:
  // The upload buffers are CPU-visible, so the test reads them through Map.
  static std::vector<unsigned char> Contents(ID3D12Resource* resource, size_t count) {
    void* mapped = nullptr;
    resource->Map(0, nullptr, &mapped);
    std::vector<unsigned char> bytes((unsigned char*)mapped, (unsigned char*)mapped + count);
    resource->Unmap(0, nullptr);
    return bytes;
  }
  static void Fill(ID3D12Resource* resource, unsigned char value, size_t count) {
    void* mapped = nullptr;
    resource->Map(0, nullptr, &mapped);
    memset(mapped, value, count);
    resource->Unmap(0, nullptr);
  }
  static std::vector<unsigned char> Pattern(size_t count, unsigned char seed) {
    std::vector<unsigned char> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = (unsigned char)(seed + i * 7);
    return bytes;
  }
};

TEST_F(BindingsTest, CreateVertexBufferUploadsTheBytesAndRegistersTheirView) {
  std::vector<unsigned char> vertices = Pattern(1728, 3);
  EXPECT_EQ(CapturedStdout([&] { device->CreateVertexBuffer(0, vertices.data(), 1728, 48); }), "");
  const D3D12_VERTEX_BUFFER_VIEW& view = device->vertexBufferViews[0];
  EXPECT_EQ(view.BufferLocation, device->buffers[0]->GetGPUVirtualAddress());
  EXPECT_EQ(view.SizeInBytes, 1728u);
  EXPECT_EQ(view.StrideInBytes, 48u);
  EXPECT_EQ(Contents(device->buffers[0], 1728), vertices);
}

TEST_F(BindingsTest, UpdateConstantBufferChangesOnlyTheBytesGiven) {
  Fill(device->constantBuffers[3], 0xAB, 32768);
  std::vector<unsigned char> instances = Pattern(20480, 11);
  device->UpdateConstantBuffer(3, instances.data(), 20480);
  std::vector<unsigned char> contents = Contents(device->constantBuffers[3], 32768);
  EXPECT_TRUE(std::equal(instances.begin(), instances.end(), contents.begin()));
  for (size_t i = 20480; i < 32768; ++i) ASSERT_EQ(contents[i], 0xAB) << "byte " << i;
}

TEST_F(BindingsTest, AnEmptyUploadCopiesNothing) {
  Fill(device->constantBuffers[5], 0x5A, 16);
  unsigned char source = 0;
  EXPECT_EQ(CapturedStdout([&] { device->UploadToResource(device->constantBuffers[5], &source, 0); }), "");
  EXPECT_EQ(Contents(device->constantBuffers[5], 16), std::vector<unsigned char>(16, 0x5A));
}

TEST_F(BindingsTest, AFailedMapIsPrintedOncePerUploadAndKeepsTheContents) {
  Fill(device->constantBuffers[0], 0x11, 272);
  std::vector<unsigned char> constants = Pattern(272, 1);
  standin::ArmFault(standin::FaultPoint::Map, 1);
  EXPECT_EQ(CapturedStdout([&] { device->UpdateConstantBuffer(0, constants.data(), 272); }), "Failed Map\n");
  EXPECT_EQ(Contents(device->constantBuffers[0], 272), std::vector<unsigned char>(272, 0x11));

  // The view is registered even though its bytes were not written.
  standin::ArmFault(standin::FaultPoint::Map, 1);
  EXPECT_EQ(CapturedStdout([&] { device->CreateVertexBuffer(7, constants.data(), 272, 48); }), "Failed Map\n");
  EXPECT_EQ(device->vertexBufferViews[7].SizeInBytes, 272u);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(BindingsTest, UploadsOutsideTheIdSpacesOrBufferSizesAreRefused) {
  std::vector<unsigned char> big(4718593, 0x77);
  Fill(device->constantBuffers[0], 0x22, 32768);
  Fill(device->buffers[1], 0x22, 64);
  struct Case {
    const char* expected;
    std::function<void()> call;
  };
  const Case cases[] = {
      {"Device::UpdateConstantBuffer : Invalid ID 32\n", [&] { device->UpdateConstantBuffer(32, big.data(), 16); }},
      {"Device::UpdateConstantBuffer : Invalid ID -1\n", [&] { device->UpdateConstantBuffer(-1, big.data(), 16); }},
      {"Device::UploadToResource : Invalid Size 32769\n", [&] { device->UpdateConstantBuffer(0, big.data(), 32769); }},
      {"Device::CreateVertexBuffer : Invalid ID 256\n", [&] { device->CreateVertexBuffer(256, big.data(), 48, 48); }},
      {"Device::CreateVertexBuffer : Invalid Size 4718593\n",
       [&] { device->CreateVertexBuffer(1, big.data(), 4718593, 48); }},
      {"Device::UploadToResource : Invalid Resource\n", [&] { device->UploadToResource(nullptr, big.data(), 16); }},
  };
  for (const Case& c : cases) EXPECT_EQ(CapturedStdout(c.call), c.expected);
  EXPECT_EQ(Contents(device->constantBuffers[0], 32768), std::vector<unsigned char>(32768, 0x22));
  EXPECT_EQ(Contents(device->buffers[1], 64), std::vector<unsigned char>(64, 0x22));
  EXPECT_EQ(device->constantBuffers.size(), 32u);
  EXPECT_EQ(device->buffers.size(), 256u);
  EXPECT_EQ(device->vertexBufferViews.count(1), 0u);
}

TEST_F(BindingsTest, TablesOutsideTheirSpacesAreRefusedWithoutPlatformErrors) {
  int target = 0;
  device->BeginPass(&target, 1, 0, white);
  ASSERT_TRUE(device->SetEffect(1));
  std::string output = CapturedStdout([] {
    device->SetConstantBufferTable(0, 32);
    device->SetConstantBufferTable(64, 0);
    device->SetTextureTable(2, 1);
    device->SetTextureTable(2, 66);
  });
  device->EndPass(1);
  EXPECT_EQ(output,
            "Device::SetConstantBufferTable : Invalid ID 32\n"
            "Device::SetConstantBufferTable : Invalid RootParameter 64\n"
            "Device::SetTextureTable : Invalid ID 1\n"
            "Device::SetTextureTable : Invalid ID 66\n");
  EXPECT_EQ(device->constantBuffers.size(), 32u);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(BindingsTest, AVertexBufferWithoutViewBindsZeros) {
  int target = 0;
  device->BeginPass(&target, 1, 0, white);
  device->SetVertexBuffer(200);
  device->EndPass(1);
  const D3D12_VERTEX_BUFFER_VIEW& view = device->vertexBufferViews[200];
  EXPECT_EQ(view.BufferLocation, 0u);
  EXPECT_EQ(view.SizeInBytes, 0u);
  EXPECT_EQ(view.StrideInBytes, 0u);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

}  // namespace
}  // namespace tessarok_test
