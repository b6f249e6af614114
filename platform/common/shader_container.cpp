#include "shader_container.h"

#include "byte_stream.h"

namespace standin {
namespace {

constexpr uint32_t kContainerMagic = 0x4b535354;  // "TSSK"
constexpr uint32_t kContainerVersion = 1;
constexpr size_t kMaxPartSize = 256u << 20;

}  // namespace

std::vector<uint8_t> WriteShaderContainer(const ShaderContainer& container) {
  ByteWriter writer;
  writer.U32(kContainerMagic);
  writer.U32(kContainerVersion);
  writer.U32(static_cast<uint32_t>(container.stage));
  writer.Text(container.entryPoint);
  writer.Bytes(container.spirv.data(), container.spirv.size() * sizeof(uint32_t));
  writer.Bytes(container.reflection.data(), container.reflection.size());
  writer.Bytes(container.rootSignature.data(), container.rootSignature.size());
  return writer.Take();
}

bool ReadShaderContainer(const void* data, size_t size, ShaderContainer* container) {
  ByteReader reader(data, size);
  uint32_t magic = 0, version = 0, stage = 0;
  std::vector<uint8_t> spirvBytes;
  ShaderContainer read;
  if (!reader.U32(&magic) || magic != kContainerMagic || !reader.U32(&version) || version != kContainerVersion ||
      !reader.U32(&stage) || stage > static_cast<uint32_t>(ShaderStage::Pixel) ||
      !reader.Text(&read.entryPoint, kMaxPartSize) || !reader.Bytes(&spirvBytes, kMaxPartSize) ||
      spirvBytes.size() % sizeof(uint32_t) != 0 || !reader.Bytes(&read.reflection, kMaxPartSize) ||
      !reader.Bytes(&read.rootSignature, kMaxPartSize) || !reader.AtEnd()) {
    return false;
  }
  read.stage = static_cast<ShaderStage>(stage);
  read.spirv.resize(spirvBytes.size() / sizeof(uint32_t));
  std::memcpy(read.spirv.data(), spirvBytes.data(), spirvBytes.size());
  *container = std::move(read);
  return true;
}

}  // namespace standin
