// A root signature as the stand-in keeps it: parsed from the HLSL root-signature
// language by the compiler, carried in serialized form as the code blob's root-signature
// part, and read back by ID3D12Device::CreateRootSignature. Enumerated values are the
// platform's (D3D12_ROOT_PARAMETER_TYPE, D3D12_DESCRIPTOR_RANGE_TYPE, D3D12_FILTER, ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum class RootParameterType : uint32_t { DescriptorTable = 0, Constants32Bit = 1, Cbv = 2, Srv = 3, Uav = 4 };
enum class ShaderVisibility : uint32_t { All = 0, Vertex = 1, Hull = 2, Domain = 3, Geometry = 4, Pixel = 5 };
enum class RangeType : uint32_t { Srv = 0, Uav = 1, Cbv = 2, Sampler = 3 };

constexpr uint32_t kUnboundedDescriptors = 0xffffffffu;  // numDescriptors = unbounded
constexpr uint32_t kAppendOffset = 0xffffffffu;          // offset = DESCRIPTOR_RANGE_OFFSET_APPEND

struct DescriptorRange {
  RangeType type = RangeType::Cbv;
  uint32_t numDescriptors = 1;
  uint32_t baseRegister = 0;
  uint32_t space = 0;
  uint32_t offsetInDescriptorsFromTableStart = kAppendOffset;
  uint32_t flags = 0;  // D3D12_DESCRIPTOR_RANGE_FLAGS
};

struct RootParameter {
  RootParameterType type = RootParameterType::DescriptorTable;
  ShaderVisibility visibility = ShaderVisibility::All;
  std::vector<DescriptorRange> ranges;  // DescriptorTable only
  uint32_t shaderRegister = 0;          // constants and root descriptors
  uint32_t space = 0;
  uint32_t num32BitValues = 0;  // Constants32Bit only
  uint32_t flags = 0;           // D3D12_ROOT_DESCRIPTOR_FLAGS of root descriptors
};

struct StaticSampler {
  uint32_t filter = 0x55;  // D3D12_FILTER_ANISOTROPIC, the language's default
  uint32_t addressU = 1;   // D3D12_TEXTURE_ADDRESS_MODE_WRAP
  uint32_t addressV = 1;
  uint32_t addressW = 1;
  float mipLODBias = 0.0f;
  uint32_t maxAnisotropy = 16;
  uint32_t comparisonFunc = 4;  // D3D12_COMPARISON_FUNC_LESS_EQUAL
  uint32_t borderColor = 2;     // D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE
  float minLOD = 0.0f;
  float maxLOD = 3.402823466e+38f;
  uint32_t shaderRegister = 0;
  uint32_t space = 0;
  ShaderVisibility visibility = ShaderVisibility::All;
};

struct RootSignatureDesc {
  uint32_t flags = 0;  // D3D12_ROOT_SIGNATURE_FLAGS
  std::vector<RootParameter> parameters;
  std::vector<StaticSampler> staticSamplers;
};

// Size of the signature in DWORDs as the platform counts it (limit 64): a table costs 1,
// a root descriptor 2, root constants one per value.
uint32_t RootSignatureCost(const RootSignatureDesc& desc);

// The platform's rule for unbounded ranges: a table has no next free place after one, so
// the range that follows it must give an explicit offset rather than
// DESCRIPTOR_RANGE_OFFSET_APPEND. The index of the first range that breaks the rule, or
// ranges.size() when none does.
size_t FirstRangeAppendedAfterUnbounded(const std::vector<DescriptorRange>& ranges);

std::vector<uint8_t> SerializeRootSignature(const RootSignatureDesc& desc);
// False, with a reason, for anything that is not a well-formed serialized signature.
bool DeserializeRootSignature(const void* data, size_t size, RootSignatureDesc* desc, std::string* error);

}  // namespace standin
