// The stand-in's compiled-code blob: a container of parts, as the platform's code blobs
// are. D3DCompileFromFile writes it, D3DGetBlobPart takes parts out of it, and
// CreateGraphicsPipelineState reads the SPIR-V (and reflection) back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum class ShaderStage : uint32_t { Vertex = 0, Geometry = 1, Pixel = 2 };

struct ShaderContainer {
  ShaderStage stage = ShaderStage::Vertex;
  std::string entryPoint;
  std::vector<uint32_t> spirv;
  std::vector<uint8_t> reflection;     // compiler-defined; may be empty
  std::vector<uint8_t> rootSignature;  // SerializeRootSignature output; empty when none
};

std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container);
// False for bytes that are not a container written by WriteShaderContainer.
bool ReadShaderContainer(const void* data, size_t size, ShaderContainer* container);

}  // namespace standin
