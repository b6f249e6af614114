#include "pipeline_stages.h"

#include "spirv_rewrite.h"

namespace standin::d3d12 {
namespace {

struct StageFacts {
  VkShaderStageFlagBits flag;
  spv::ExecutionModel model;
  const char* name;
};

StageFacts FactsOf(ShaderStage stage) {
  switch (stage) {
    case ShaderStage::Geometry: return {VK_SHADER_STAGE_GEOMETRY_BIT, spv::ExecutionModelGeometry, "geometry shader"};
    case ShaderStage::Pixel: return {VK_SHADER_STAGE_FRAGMENT_BIT, spv::ExecutionModelFragment, "pixel shader"};
    default: return {VK_SHADER_STAGE_VERTEX_BIT, spv::ExecutionModelVertex, "vertex shader"};
  }
}

constexpr uint32_t kMaxRegisters = 32;       // stage input and output registers
constexpr uint32_t kMaxTargetRegisters = 8;  // SV_Target0 to SV_Target7

bool LocationsInRange(const SpirvInterface& interface, ShaderStage stage) {
  for (const std::vector<SpirvVarying>* varyings : {&interface.inputs, &interface.outputs}) {
    uint32_t limit = stage == ShaderStage::Pixel && varyings == &interface.outputs ? kMaxTargetRegisters : kMaxRegisters;
    for (const SpirvVarying& varying : *varyings) {
      if (!varying.builtIn && uint64_t(varying.location) + varying.locationCount > limit) return false;
    }
  }
  return true;
}

}  // namespace

bool Fail(PipelineFailure* failure, const char* rule, std::string message) {
  failure->rule = rule;
  failure->message = std::move(message);
  return false;
}

bool IsEmpty(const D3D12_SHADER_BYTECODE& code) { return !code.pShaderBytecode || code.BytecodeLength == 0; }

bool LoadStage(const D3D12_SHADER_BYTECODE& code, ShaderStage expected, const char* field, PipelineStage* stage,
               PipelineFailure* failure) {
  StageFacts facts = FactsOf(expected);
  std::string where = std::string(field) + " (" + facts.name + ")";
  ShaderContainer container;
  if (!ReadShaderContainer(code.pShaderBytecode, code.BytecodeLength, &container)) {
    return Fail(failure, "pipeline-desc", where + " is not compiled shader code");
  }
  if (container.stage != expected) return Fail(failure, "pipeline-desc", where + " holds code of another stage");
  PipelineStage read;
  read.stage = expected;
  read.flag = facts.flag;
  read.name = facts.name;
  // Validated before it is read, so reflection only ever walks a well-formed module.
  std::string error;
  if (!ValidateSpirv(container.spirv, &error) || !SpirvModule::Parse(container.spirv, &read.module) ||
      !ReflectSpirv(read.module, &read.interface, &error)) {
    return Fail(failure, "pipeline-desc", where + " is malformed" + (error.empty() ? "" : ": " + error));
  }
  if (read.interface.model != facts.model) return Fail(failure, "pipeline-desc", where + " has an entry point of another stage");
  if (read.interface.entryPoint != container.entryPoint) {
    return Fail(failure, "pipeline-desc", where + "'s code does not define its entry point " + container.entryPoint);
  }
  if (!LocationsInRange(read.interface, expected)) {
    return Fail(failure, "pipeline-desc", where + " places an input or output beyond the platform's registers");
  }
  read.entryPoint = read.interface.entryPoint;
  *stage = std::move(read);
  return true;
}

}  // namespace standin::d3d12
