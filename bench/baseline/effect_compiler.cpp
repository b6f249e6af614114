/*
 * Turns one HLSL effect file into SPIR-V for up to three stages and reads facts back out of the
 * generated words. CompileEffect loads the source once and hands it to CompileStage for each
 * stage, sharing one compiler and one option set whose callbacks load includes. EntryPointName
 * then decides whether a compiled module counts as code. ReflectVertexInputs is a separate step
 * that needs only the vertex stage's words and walks them instruction by instruction, as
 * EntryPointName does.
 */
#include "effect_compiler.h"

#include <shaderc/shaderc.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace baseline {
namespace {

// The values index the two parallel tables in CompileStage, so the order here and there must stay
// the same.
enum class Stage { Vertex, Geometry, Pixel };

constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpDecorateString = 5632;
constexpr uint32_t kDecorationLocation = 30;
constexpr uint32_t kDecorationUserSemantic = 5635;
constexpr uint32_t kStorageClassInput = 1;
constexpr size_t kSpirvHeaderWords = 5;

// A file that cannot be opened leaves text untouched; an empty file succeeds with empty text.
bool ReadFile(const std::string& path, std::string& text) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::ostringstream contents;
  contents << file.rdbuf();
  text = contents.str();
  return true;
}

// Keeps the trailing slash so that a file name can be appended: "fx/a.hlsl" gives "fx/", and
// "a.hlsl" gives an empty string.
std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Resolves #include relative to the including file, as the platform's standard handler does.
struct IncludedFile {
  // Points into name and text below, so the object must stay alive and unchanged until
  // ReleaseInclude.
  shaderc_include_result result{};
  std::string name;
  std::string text;
};

// A failed include is reported the way shaderc expects, with an empty source name and the message
// in place of the content.
shaderc_include_result* ResolveInclude(void*, const char* requested, int, const char* requesting, size_t) {
  auto* file = new IncludedFile;
  file->name = DirectoryOf(requesting) + requested;
  if (!ReadFile(file->name, file->text)) {
    file->name.clear();
    file->text = "cannot open include file " + std::string(requested);
  }
  file->result.source_name = file->name.c_str();
  file->result.source_name_length = file->name.size();
  file->result.content = file->text.c_str();
  file->result.content_length = file->text.size();
  file->result.user_data = file;
  return &file->result;
}

void ReleaseInclude(void*, shaderc_include_result* result) { delete static_cast<IncludedFile*>(result->user_data); }

void MapRegister(shaderc_compile_options_t options, const char* reg, uint32_t binding) {
  shaderc_compile_options_set_hlsl_register_set_and_binding(options, reg, "0", std::to_string(binding).c_str());
}

struct OptionsDeleter {
  void operator()(shaderc_compile_options* options) const { shaderc_compile_options_release(options); }
};
using Options = std::unique_ptr<shaderc_compile_options, OptionsDeleter>;

Options MakeOptions() {
  Options options(shaderc_compile_options_initialize());
  shaderc_compile_options_set_source_language(options.get(), shaderc_source_language_hlsl);
  shaderc_compile_options_set_target_env(options.get(), shaderc_target_env_vulkan, shaderc_env_version_vulkan_1_3);
  shaderc_compile_options_set_optimization_level(options.get(), shaderc_optimization_level_performance);
  // Makes the compiler keep HLSL semantics as decorations, which ReflectVertexInputs depends on.
  shaderc_compile_options_set_hlsl_functionality1(options.get(), true);
  shaderc_compile_options_set_hlsl_io_mapping(options.get(), true);
  shaderc_compile_options_set_include_callbacks(options.get(), ResolveInclude, ReleaseInclude, nullptr);
  MapRegister(options.get(), "b0", 0);
  MapRegister(options.get(), "b1", 1);
  for (uint32_t t = 0; t < 4; ++t) MapRegister(options.get(), ("t" + std::to_string(t)).c_str(), kTextureBindingBase + t);
  return options;
}

// glslang turns a missing entry point into a warning and an empty module; only a module
// that declares an entry point is code.
std::string EntryPointName(const std::vector<uint32_t>& spirv) {
  // Instructions follow the header, each starting with a word that holds its length in the high
  // half and its opcode in the low half. A zero length would never advance, so it ends the walk.
  for (size_t i = kSpirvHeaderWords; i < spirv.size();) {
    uint32_t opcode = spirv[i] & 0xFFFFu;
    uint32_t words = spirv[i] >> 16;
    if (words == 0) break;
    if (opcode == kOpEntryPoint && words > 3) return reinterpret_cast<const char*>(&spirv[i + 3]);
    i += words;
  }
  return std::string();
}

StageCode CompileStage(shaderc_compiler_t compiler, shaderc_compile_options_t options, const std::string& path,
                       const std::string& source, Stage stage) {
  static const char* const kEntryPoints[] = {"VSMain", "GSMain", "PSMain"};
  static const shaderc_shader_kind kKinds[] = {shaderc_vertex_shader, shaderc_geometry_shader,
                                               shaderc_fragment_shader};
  const int index = static_cast<int>(stage);
  shaderc_compilation_result_t result = shaderc_compile_into_spv(
      compiler, source.data(), source.size(), kKinds[index], path.c_str(), kEntryPoints[index], options);
  StageCode code;
  if (shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success) {
    const auto* words = reinterpret_cast<const uint32_t*>(shaderc_result_get_bytes(result));
    // The length is in bytes, and the words are copied because the result object that owns them is
    // released below.
    code.spirv.assign(words, words + shaderc_result_get_length(result) / sizeof(uint32_t));
    code.entryPoint = EntryPointName(code.spirv);
    // Keeps both fields empty together, so testing spirv alone is enough to recognise an absent
    // stage.
    if (code.entryPoint.empty()) code.spirv.clear();
  } else if (stage != Stage::Geometry) {
    std::fprintf(stderr, "baseline: %s %s: %s", path.c_str(), kEntryPoints[index],
                 shaderc_result_get_error_message(result));
  }
  shaderc_result_release(result);
  return code;
}

}  // namespace

EffectCode CompileEffect(const std::string& path) {
  EffectCode effect;
  std::string source;
  if (!ReadFile(path, source)) {
    std::fprintf(stderr, "baseline: cannot read %s\n", path.c_str());
    return effect;
  }
  shaderc_compiler_t compiler = shaderc_compiler_initialize();
  Options options = MakeOptions();
  effect.vertex = CompileStage(compiler, options.get(), path, source, Stage::Vertex);
  effect.geometry = CompileStage(compiler, options.get(), path, source, Stage::Geometry);
  effect.pixel = CompileStage(compiler, options.get(), path, source, Stage::Pixel);
  shaderc_compiler_release(compiler);
  return effect;
}

// Gathers locations, semantics and input variables by id in one pass and joins them afterwards.
// For example, id 12 with location 1 and semantic NORMAL becomes {1, "NORMAL"}. An input with a
// location but no semantic is still returned, with an empty name.
std::vector<VertexInput> ReflectVertexInputs(const std::vector<uint32_t>& spirv) {
  std::map<uint32_t, uint32_t> locations;
  std::map<uint32_t, std::string> semantics;
  std::vector<uint32_t> inputs;
  for (size_t i = kSpirvHeaderWords; i < spirv.size();) {
    uint32_t opcode = spirv[i] & 0xFFFFu;
    uint32_t words = spirv[i] >> 16;
    // An instruction that would run past the end stops the walk, so the fixed operands read below
    // lie inside the vector.
    if (words == 0 || i + words > spirv.size()) break;
    if (opcode == kOpDecorate && words >= 4 && spirv[i + 2] == kDecorationLocation) {
      locations[spirv[i + 1]] = spirv[i + 3];
    } else if (opcode == kOpDecorateString && words >= 4 && spirv[i + 2] == kDecorationUserSemantic) {
      semantics[spirv[i + 1]] = reinterpret_cast<const char*>(&spirv[i + 3]);
    } else if (opcode == kOpVariable && words >= 4 && spirv[i + 3] == kStorageClassInput) {
      // In a variable instruction word 1 is the type, word 2 the id and word 3 the storage class.
      inputs.push_back(spirv[i + 2]);
    }
    i += words;
  }
  std::vector<VertexInput> result;
  for (uint32_t id : inputs) {
    auto location = locations.find(id);
    if (location == locations.end()) continue;  // a built-in such as SV_InstanceID
    result.push_back({location->second, semantics.count(id) ? semantics[id] : std::string()});
  }
  return result;
}

}  // namespace baseline
