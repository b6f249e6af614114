#include "root_signature_desc.h"

#include "byte_stream.h"

namespace standin {
namespace {

constexpr uint32_t kSignatureMagic = 0x30535254;  // "TRS0"
constexpr uint32_t kSignatureVersion = 1;
constexpr uint32_t kMaxEntries = 4096;

void WriteRange(ByteWriter& writer, const DescriptorRange& range) {
  writer.U32(static_cast<uint32_t>(range.type));
  writer.U32(range.numDescriptors);
  writer.U32(range.baseRegister);
  writer.U32(range.space);
  writer.U32(range.offsetInDescriptorsFromTableStart);
  writer.U32(range.flags);
}

void WriteParameter(ByteWriter& writer, const RootParameter& parameter) {
  writer.U32(static_cast<uint32_t>(parameter.type));
  writer.U32(static_cast<uint32_t>(parameter.visibility));
  writer.U32(parameter.shaderRegister);
  writer.U32(parameter.space);
  writer.U32(parameter.num32BitValues);
  writer.U32(parameter.flags);
  writer.U32(static_cast<uint32_t>(parameter.ranges.size()));
  for (const DescriptorRange& range : parameter.ranges) WriteRange(writer, range);
}

void WriteSampler(ByteWriter& writer, const StaticSampler& sampler) {
  writer.U32(sampler.filter);
  writer.U32(sampler.addressU);
  writer.U32(sampler.addressV);
  writer.U32(sampler.addressW);
  writer.F32(sampler.mipLODBias);
  writer.U32(sampler.maxAnisotropy);
  writer.U32(sampler.comparisonFunc);
  writer.U32(sampler.borderColor);
  writer.F32(sampler.minLOD);
  writer.F32(sampler.maxLOD);
  writer.U32(sampler.shaderRegister);
  writer.U32(sampler.space);
  writer.U32(static_cast<uint32_t>(sampler.visibility));
}

template <class Enum>
bool ReadEnum(ByteReader& reader, Enum* value, uint32_t last) {
  uint32_t raw = 0;
  if (!reader.U32(&raw) || raw > last) return false;
  *value = static_cast<Enum>(raw);
  return true;
}

bool ReadRange(ByteReader& reader, DescriptorRange* range) {
  return ReadEnum(reader, &range->type, static_cast<uint32_t>(RangeType::Sampler)) &&
         reader.U32(&range->numDescriptors) && reader.U32(&range->baseRegister) && reader.U32(&range->space) &&
         reader.U32(&range->offsetInDescriptorsFromTableStart) && reader.U32(&range->flags);
}

bool ReadParameter(ByteReader& reader, RootParameter* parameter) {
  uint32_t rangeCount = 0;
  if (!ReadEnum(reader, &parameter->type, static_cast<uint32_t>(RootParameterType::Uav)) ||
      !ReadEnum(reader, &parameter->visibility, static_cast<uint32_t>(ShaderVisibility::Pixel)) ||
      !reader.U32(&parameter->shaderRegister) || !reader.U32(&parameter->space) ||
      !reader.U32(&parameter->num32BitValues) || !reader.U32(&parameter->flags) || !reader.U32(&rangeCount) ||
      rangeCount > kMaxEntries) {
    return false;
  }
  parameter->ranges.resize(rangeCount);
  for (DescriptorRange& range : parameter->ranges) {
    if (!ReadRange(reader, &range)) return false;
  }
  return true;
}

bool ReadSampler(ByteReader& reader, StaticSampler* sampler) {
  return reader.U32(&sampler->filter) && reader.U32(&sampler->addressU) && reader.U32(&sampler->addressV) &&
         reader.U32(&sampler->addressW) && reader.F32(&sampler->mipLODBias) && reader.U32(&sampler->maxAnisotropy) &&
         reader.U32(&sampler->comparisonFunc) && reader.U32(&sampler->borderColor) && reader.F32(&sampler->minLOD) &&
         reader.F32(&sampler->maxLOD) && reader.U32(&sampler->shaderRegister) && reader.U32(&sampler->space) &&
         ReadEnum(reader, &sampler->visibility, static_cast<uint32_t>(ShaderVisibility::Pixel));
}

}  // namespace

uint32_t RootSignatureCost(const RootSignatureDesc& desc) {
  uint32_t cost = 0;
  for (const RootParameter& parameter : desc.parameters) {
    switch (parameter.type) {
      case RootParameterType::DescriptorTable: cost += 1; break;
      case RootParameterType::Constants32Bit: cost += parameter.num32BitValues; break;
      default: cost += 2; break;
    }
  }
  return cost;
}

size_t FirstRangeAppendedAfterUnbounded(const std::vector<DescriptorRange>& ranges) {
  for (size_t i = 1; i < ranges.size(); i++) {
    if (ranges[i - 1].numDescriptors == kUnboundedDescriptors &&
        ranges[i].offsetInDescriptorsFromTableStart == kAppendOffset) {
      return i;
    }
  }
  return ranges.size();
}

std::vector<uint8_t> SerializeRootSignature(const RootSignatureDesc& desc) {
  ByteWriter writer;
  writer.U32(kSignatureMagic);
  writer.U32(kSignatureVersion);
  writer.U32(desc.flags);
  writer.U32(static_cast<uint32_t>(desc.parameters.size()));
  for (const RootParameter& parameter : desc.parameters) WriteParameter(writer, parameter);
  writer.U32(static_cast<uint32_t>(desc.staticSamplers.size()));
  for (const StaticSampler& sampler : desc.staticSamplers) WriteSampler(writer, sampler);
  return writer.Take();
}

bool DeserializeRootSignature(const void* data, size_t size, RootSignatureDesc* desc, std::string* error) {
  ByteReader reader(data, size);
  RootSignatureDesc read;
  uint32_t magic = 0, version = 0, parameterCount = 0, samplerCount = 0;
  if (!reader.U32(&magic) || magic != kSignatureMagic || !reader.U32(&version) || version != kSignatureVersion) {
    if (error) *error = "not a serialized root signature";
    return false;
  }
  bool ok = reader.U32(&read.flags) && reader.U32(&parameterCount) && parameterCount <= kMaxEntries;
  if (ok) read.parameters.resize(parameterCount);
  for (size_t i = 0; ok && i < read.parameters.size(); i++) ok = ReadParameter(reader, &read.parameters[i]);
  ok = ok && reader.U32(&samplerCount) && samplerCount <= kMaxEntries;
  if (ok) read.staticSamplers.resize(samplerCount);
  for (size_t i = 0; ok && i < read.staticSamplers.size(); i++) ok = ReadSampler(reader, &read.staticSamplers[i]);
  if (!ok || !reader.AtEnd()) {
    if (error) *error = "serialized root signature is truncated or malformed";
    return false;
  }
  *desc = std::move(read);
  return true;
}

}  // namespace standin
