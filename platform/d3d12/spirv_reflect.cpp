#include "spirv_reflect.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace standin::d3d12 {
namespace {

// Ids that any instruction inside a function names: a resource is used when it is here.
std::set<uint32_t> IdsUsedByFunctions(const SpirvModule& module) {
  std::set<uint32_t> used;
  const std::vector<SpirvInstruction>& instructions = module.Instructions();
  for (size_t i = module.FirstFunction(); i < instructions.size(); i++) {
    used.insert(instructions[i].operands.begin(), instructions[i].operands.end());
  }
  return used;
}

uint32_t ConstantValue(const SpirvModule& module, uint32_t id) {
  const SpirvInstruction* constant = module.Definition(id);
  if (!constant || constant->opcode != spv::OpConstant) return 1;
  return constant->Operand(2);
}

// Strips array levels off a type, multiplying their lengths into count (0 = runtime-sized).
const SpirvInstruction* ElementType(const SpirvModule& module, uint32_t type, uint32_t* count) {
  *count = 1;
  const SpirvInstruction* definition = module.Definition(type);
  while (definition && (definition->opcode == spv::OpTypeArray || definition->opcode == spv::OpTypeRuntimeArray)) {
    uint64_t length = definition->opcode == spv::OpTypeArray ? ConstantValue(module, definition->Operand(2)) : 0;
    *count = static_cast<uint32_t>(std::min<uint64_t>(*count * length, kMaxArraySize + 1));
    definition = module.Definition(definition->Operand(1));
  }
  return definition;
}

bool AllMembersNonWritable(const SpirvModule& module, const SpirvInstruction& structure) {
  uint32_t id = structure.Operand(0);
  size_t members = structure.operands.size() - 1;
  size_t nonWritable = 0;
  for (const SpirvInstruction& instruction : module.Instructions()) {
    if (instruction.opcode == spv::OpMemberDecorate && instruction.Operand(0) == id &&
        instruction.Operand(2) == static_cast<uint32_t>(spv::DecorationNonWritable)) {
      nonWritable++;
    }
  }
  return members > 0 && nonWritable >= members;
}

// The descriptor type and register class a resource's SPIR-V type stands for. The class
// follows the type where the type decides it: the compiler has been seen to lose the
// class offset of a cloned texture variable.
bool ClassifyResource(const SpirvModule& module, spv::StorageClass storage, const SpirvInstruction& type,
                      RegisterClass canonical, SpirvResource* resource) {
  switch (type.opcode) {
    case spv::OpTypeSampler:
      resource->type = VK_DESCRIPTOR_TYPE_SAMPLER;
      resource->registerClass = RegisterClass::Sampler;
      return true;
    case spv::OpTypeSampledImage:
      resource->type = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
      resource->registerClass = RegisterClass::Srv;
      return true;
    case spv::OpTypeImage: {
      bool buffer = type.Operand(2) == static_cast<uint32_t>(spv::DimBuffer);
      bool storageImage = type.Operand(6) == 2;
      resource->registerClass = storageImage ? RegisterClass::Uav : RegisterClass::Srv;
      if (buffer) {
        resource->type = storageImage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
      } else {
        resource->type = storageImage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
      }
      return true;
    }
    case spv::OpTypeStruct: {
      uint32_t id = type.Operand(0);
      bool storageBuffer = storage == spv::StorageClassStorageBuffer ||
                           (storage == spv::StorageClassUniform && module.HasDecoration(id, spv::DecorationBufferBlock));
      if (!storageBuffer) {
        resource->type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        resource->registerClass = RegisterClass::Cbv;
        return storage == spv::StorageClassUniform;
      }
      resource->type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
      if (canonical == RegisterClass::Srv || canonical == RegisterClass::Uav) {
        resource->registerClass = canonical;
      } else {
        resource->registerClass = AllMembersNonWritable(module, type) ? RegisterClass::Srv : RegisterClass::Uav;
      }
      return true;
    }
    default:
      return false;
  }
}

bool ReflectResources(const SpirvModule& module, SpirvInterface* interface, std::string* error) {
  std::set<uint32_t> used = IdsUsedByFunctions(module);
  for (const SpirvInstruction& instruction : module.Instructions()) {
    if (instruction.opcode != spv::OpVariable) continue;
    auto storage = static_cast<spv::StorageClass>(instruction.Operand(2));
    if (storage != spv::StorageClassUniformConstant && storage != spv::StorageClassUniform &&
        storage != spv::StorageClassStorageBuffer) {
      continue;
    }
    uint32_t variable = instruction.Operand(1);
    if (!used.count(variable)) continue;
    const SpirvInstruction* pointer = module.Definition(instruction.Operand(0));
    uint32_t count = 1;
    const SpirvInstruction* type = pointer ? ElementType(module, pointer->Operand(2), &count) : nullptr;
    uint32_t binding = module.Decoration(variable, spv::DecorationBinding, ~0u);
    SpirvResource resource;
    resource.variable = variable;
    resource.arraySize = count;
    resource.space = module.Decoration(variable, spv::DecorationDescriptorSet, 0);
    resource.shaderRegister = CanonicalRegister(binding);
    if (binding == ~0u || !type || !ClassifyResource(module, storage, *type, CanonicalClass(binding), &resource)) {
      *error = "the shader declares a resource the stand-in cannot bind";
      return false;
    }
    interface->resources.push_back(resource);
  }
  return true;
}

// Locations a value of the type takes, saturated far above any register limit.
uint32_t LocationCount(const SpirvModule& module, uint32_t type) {
  constexpr uint64_t kSaturated = 1u << 16;
  const SpirvInstruction* definition = module.Definition(type);
  if (!definition) return 1;
  uint64_t count = 1;
  switch (definition->opcode) {
    case spv::OpTypeArray:
      count = uint64_t(ConstantValue(module, definition->Operand(2))) * LocationCount(module, definition->Operand(1));
      break;
    case spv::OpTypeMatrix:
      count = uint64_t(definition->Operand(2)) * LocationCount(module, definition->Operand(1));
      break;
    case spv::OpTypeStruct:
      count = 0;
      for (size_t i = 1; i < definition->operands.size(); i++) count += LocationCount(module, definition->Operand(i));
      break;
    default:
      break;
  }
  return static_cast<uint32_t>(std::min(count, kSaturated));
}

void DescribeComponents(const SpirvModule& module, uint32_t type, SpirvVarying* varying) {
  const SpirvInstruction* definition = module.Definition(type);
  uint32_t components = 1;
  if (definition && definition->opcode == spv::OpTypeVector) {
    components = definition->Operand(2);
    definition = module.Definition(definition->Operand(1));
  }
  if (!definition) return;
  if (definition->opcode == spv::OpTypeFloat && definition->Operand(1) == 32) {
    varying->componentType = ComponentType::Float;
  } else if (definition->opcode == spv::OpTypeInt && definition->Operand(1) == 32) {
    varying->componentType = definition->Operand(2) ? ComponentType::Sint : ComponentType::Uint;
  } else {
    return;
  }
  varying->componentCount = components;
}

void ReflectVarying(const SpirvModule& module, const SpirvInstruction& variable, bool perVertexArray,
                    SpirvInterface* interface) {
  uint32_t id = variable.Operand(1);
  const SpirvInstruction* pointer = module.Definition(variable.Operand(0));
  uint32_t type = pointer ? pointer->Operand(2) : 0;
  if (perVertexArray) {
    const SpirvInstruction* array = module.Definition(type);
    if (array && array->opcode == spv::OpTypeArray) type = array->Operand(1);
  }
  SpirvVarying varying;
  varying.variable = id;
  varying.builtIn = module.HasDecoration(id, spv::DecorationBuiltIn);
  varying.location = module.Decoration(id, spv::DecorationLocation, 0);
  varying.locationCount = LocationCount(module, type);
  std::string semantic = module.UserSemantic(id);
  if (semantic.empty() && !varying.builtIn) semantic = "LOCATION" + std::to_string(varying.location);
  SplitSemantic(semantic, &varying.semanticName, &varying.semanticIndex);
  DescribeComponents(module, type, &varying);
  bool input = variable.Operand(2) == static_cast<uint32_t>(spv::StorageClassInput);
  (input ? interface->inputs : interface->outputs).push_back(varying);
}

bool ReflectVaryings(const SpirvModule& module, const SpirvInstruction& entryPoint, SpirvInterface* interface) {
  size_t nameWords = interface->entryPoint.size() / 4 + 1;
  for (size_t i = 2 + nameWords; i < entryPoint.operands.size(); i++) {
    const SpirvInstruction* variable = module.Definition(entryPoint.Operand(i));
    if (!variable || variable->opcode != spv::OpVariable) return false;
    auto storage = static_cast<spv::StorageClass>(variable->Operand(2));
    if (storage != spv::StorageClassInput && storage != spv::StorageClassOutput) continue;
    bool perVertexArray = interface->model == spv::ExecutionModelGeometry && storage == spv::StorageClassInput;
    ReflectVarying(module, *variable, perVertexArray, interface);
  }
  return true;
}

uint32_t GeometryInputMode(const SpirvModule& module, uint32_t entryFunction) {
  for (const SpirvInstruction& instruction : module.Instructions()) {
    if (instruction.opcode != spv::OpExecutionMode || instruction.Operand(0) != entryFunction) continue;
    switch (instruction.Operand(1)) {
      case spv::ExecutionModeInputPoints:
      case spv::ExecutionModeInputLines:
      case spv::ExecutionModeInputLinesAdjacency:
      case spv::ExecutionModeTriangles:
      case spv::ExecutionModeInputTrianglesAdjacency:
        return instruction.Operand(1);
      default:
        break;
    }
  }
  return 0;
}

}  // namespace

void SplitSemantic(const std::string& semantic, std::string* name, uint32_t* index) {
  size_t digits = semantic.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1]))) digits--;
  name->clear();
  for (size_t i = 0; i < digits; i++) name->push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(semantic[i]))));
  std::string number = semantic.substr(digits, 9);
  *index = number.empty() ? 0 : static_cast<uint32_t>(std::stoul(number));
}

bool ReflectSpirv(const SpirvModule& module, SpirvInterface* interface, std::string* error) {
  const SpirvInstruction* entryPoint = module.EntryPoint();
  if (!entryPoint) {
    *error = "the shader has no entry point";
    return false;
  }
  SpirvInterface read;
  read.model = static_cast<spv::ExecutionModel>(entryPoint->Operand(0));
  read.entryPoint = entryPoint->String(2);
  if (!ReflectVaryings(module, *entryPoint, &read)) {
    *error = "the shader's entry point lists an interface that is not a variable";
    return false;
  }
  if (!ReflectResources(module, &read, error)) return false;
  read.geometryInput = GeometryInputMode(module, entryPoint->Operand(1));
  *interface = std::move(read);
  return true;
}

}  // namespace standin::d3d12
