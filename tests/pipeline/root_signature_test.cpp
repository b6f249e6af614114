#include <standin.h>

#include <common/root_signature_desc.h>
#include <d3d12/root_signature.h>

#include "pipeline_fixture.h"

namespace pipeline_test {
namespace {

using standin::RangeType;
using standin::RootParameterType;
using standin::RootSignatureDesc;

HRESULT CreateFrom(const std::vector<uint8_t>& blob, ID3D12RootSignature** signature) {
  return standin::d3d12::RootSignature::Create(nullptr, blob.empty() ? nullptr : blob.data(), blob.size(),
                                               IID_ID3D12RootSignature, reinterpret_cast<void**>(signature));
}

std::vector<uint8_t> Serialized(void (*shape)(RootSignatureDesc&)) {
  RootSignatureDesc desc;
  shape(desc);
  return standin::SerializeRootSignature(desc);
}

TEST_F(PipelineTest, RootSignatureKeepsTheDeserializedDescription) {
  RootSignatureDesc desc;
  desc.parameters = {Table(RangeType::Cbv, 0), Table(RangeType::Srv, 0, 4, standin::ShaderVisibility::Pixel)};
  desc.staticSamplers.resize(1);
  ID3D12RootSignature* signature = MakeSignature(desc);
  ASSERT_NE(signature, nullptr);
  const RootSignatureDesc& kept = standin::d3d12::AsRootSignature(signature)->Desc();
  ASSERT_EQ(kept.parameters.size(), 2u);
  EXPECT_EQ(kept.parameters[1].ranges[0].numDescriptors, 4u);
  EXPECT_EQ(kept.parameters[1].visibility, standin::ShaderVisibility::Pixel);
  EXPECT_EQ(kept.staticSamplers.size(), 1u);
  void* device = reinterpret_cast<void*>(1);
  EXPECT_EQ(signature->GetDevice(IID_ID3D12Device, &device), E_NOINTERFACE);  // made without a device
  EXPECT_EQ(device, nullptr);
  signature->Release();
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(PipelineTest, MalformedRootSignatureBlobsAreRefused) {
  std::vector<uint8_t> valid = Serialized([](RootSignatureDesc& d) { d.parameters = {Table(RangeType::Cbv, 0)}; });
  struct Case {
    const char* name;
    std::vector<uint8_t> blob;
  } cases[] = {
      {"empty", {}},
      {"random bytes", {0x44, 0x58, 0x42, 0x43, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"truncated", std::vector<uint8_t>(valid.begin(), valid.end() - 3)},
      {"trailing bytes", [&] { auto b = valid; b.push_back(0); return b; }()},
      {"more than 64 DWORDs", Serialized([](RootSignatureDesc& d) {
         standin::RootParameter constants;
         constants.type = RootParameterType::Constants32Bit;
         constants.num32BitValues = 65;
         d.parameters = {constants};
       })},
      {"table without ranges", Serialized([](RootSignatureDesc& d) {
         d.parameters = {Table(RangeType::Cbv, 0)};
         d.parameters[0].ranges.clear();
       })},
      {"samplers mixed with views", Serialized([](RootSignatureDesc& d) {
         d.parameters = {Table(RangeType::Srv, 0)};
         d.parameters[0].ranges.push_back(Table(RangeType::Sampler, 0).ranges[0]);
       })},
      {"append after unbounded", Serialized([](RootSignatureDesc& d) {
         d.parameters = {Table(RangeType::Srv, 0, standin::kUnboundedDescriptors)};
         d.parameters[0].ranges.push_back(Table(RangeType::Cbv, 0).ranges[0]);
       })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    standin::ResetValidationErrors();
    ID3D12RootSignature* signature = reinterpret_cast<ID3D12RootSignature*>(1);
    EXPECT_EQ(CreateFrom(c.blob, &signature), E_INVALIDARG);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(standin::ValidationErrors("root-signature-blob"), 1);
  }
}

}  // namespace
}  // namespace pipeline_test
