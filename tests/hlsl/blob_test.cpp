// D3DCreateBlob, the blob's COM behaviour, and D3DGetBlobPart on what is not a
// container with a root signature.
#include <common/shader_container.h>
#include <d3d12.h>
#include <d3dcompiler.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>

namespace {

class HlslBlob : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), 0); }
};

TEST_F(HlslBlob, CreatedBlobsAreWritableAndCounted) {
  ID3DBlob* blob = nullptr;
  ASSERT_EQ(D3DCreateBlob(64, &blob), S_OK);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), 1);
  EXPECT_EQ(blob->GetBufferSize(), 64u);
  std::memset(blob->GetBufferPointer(), 0xab, 64);

  IUnknown* unknown = nullptr;
  ASSERT_EQ(blob->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(blob->QueryInterface(IID_ID3D12Device, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(unknown->Release(), 1u);
  EXPECT_EQ(blob->Release(), 0u);

  ID3DBlob* empty = nullptr;
  ASSERT_EQ(D3DCreateBlob(0, &empty), S_OK);
  EXPECT_EQ(empty->GetBufferSize(), 0u);
  empty->Release();
  EXPECT_EQ(D3DCreateBlob(1, nullptr), E_INVALIDARG);
}

TEST_F(HlslBlob, BlobPartNeedsAContainerWithARootSignature) {
  standin::ShaderContainer container;
  container.spirv = {0x07230203u, 0x00010300u, 0, 1, 0};
  std::vector<uint8_t> withoutSignature = standin::WriteShaderContainer(container);
  container.rootSignature = {1, 2, 3, 4, 5};
  std::vector<uint8_t> withSignature = standin::WriteShaderContainer(container);
  const uint8_t garbage[] = {'D', 'X', 'B', 'C', 0, 0, 0, 0};

  ID3DBlob* part = nullptr;
  ASSERT_EQ(D3DGetBlobPart(withSignature.data(), withSignature.size(), D3D_BLOB_ROOT_SIGNATURE, 0, &part), S_OK);
  ASSERT_EQ(part->GetBufferSize(), 5u);
  EXPECT_EQ(std::memcmp(part->GetBufferPointer(), container.rootSignature.data(), 5), 0);
  part->Release();

  struct Refused {
    const void* data;
    size_t size;
    D3D_BLOB_PART part;
    UINT flags;
    HRESULT result;
  };
  const Refused refused[] = {
      {withoutSignature.data(), withoutSignature.size(), D3D_BLOB_ROOT_SIGNATURE, 0, E_FAIL},
      {garbage, sizeof garbage, D3D_BLOB_ROOT_SIGNATURE, 0, E_FAIL},
      {withSignature.data(), withSignature.size() - 1, D3D_BLOB_ROOT_SIGNATURE, 0, E_FAIL},
      {withSignature.data(), withSignature.size(), D3D_BLOB_INPUT_SIGNATURE_BLOB, 0, E_FAIL},
      {withSignature.data(), withSignature.size(), D3D_BLOB_ROOT_SIGNATURE, 1, E_INVALIDARG},
      {nullptr, 16, D3D_BLOB_ROOT_SIGNATURE, 0, E_INVALIDARG},
  };
  for (const Refused& r : refused) {
    part = reinterpret_cast<ID3DBlob*>(0x1);
    EXPECT_EQ(D3DGetBlobPart(r.data, r.size, r.part, r.flags, &part), r.result);
    EXPECT_EQ(part, nullptr);
  }
  EXPECT_EQ(D3DGetBlobPart(withSignature.data(), withSignature.size(), D3D_BLOB_ROOT_SIGNATURE, 0, nullptr),
            E_INVALIDARG);
}

}  // namespace
