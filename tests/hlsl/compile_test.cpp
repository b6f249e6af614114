// D3DCompileFromFile over the fixtures in tests/data/hlsl: clean stages with their
// canonical bindings and root-signature part, and every kind of failure with its
// message, always without a blob left alive.
#include <common/register_binding.h>
#include <common/root_signature_desc.h>
#include <common/shader_container.h>
#include <gtest/gtest.h>
#include <standin.h>

#include <cstring>

#include "hlsl_support.h"

namespace {

using hlsltest::Compiled;
using hlsltest::CompileFile;
using hlsltest::Fixture;
using standin::CanonicalBinding;
using standin::RegisterClass;

class HlslCompile : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), 0); }
};

standin::ShaderContainer Container(ID3DBlob* code) {
  standin::ShaderContainer container;
  EXPECT_TRUE(standin::ReadShaderContainer(code->GetBufferPointer(), code->GetBufferSize(), &container));
  return container;
}

TEST_F(HlslCompile, CleanStagesGiveContainersWithCanonicalBindings) {
  struct Stage {
    const char* entryPoint;
    const char* target;
    standin::ShaderStage stage;
    std::set<std::pair<uint32_t, uint32_t>> bindings;  // what this stage reads after optimisation
  };
  const Stage stages[] = {
      {"VSMain",
       "vs_5_0",
       standin::ShaderStage::Vertex,
       {{0, CanonicalBinding(RegisterClass::Cbv, 0)}, {0, CanonicalBinding(RegisterClass::Cbv, 1)}}},
      {"GSMain", "gs_5_0", standin::ShaderStage::Geometry, {}},
      {"PSMain",
       "ps_5_0",
       standin::ShaderStage::Pixel,
       {{0, CanonicalBinding(RegisterClass::Srv, 0)},
        {0, CanonicalBinding(RegisterClass::Srv, 3)},
        {0, CanonicalBinding(RegisterClass::Sampler, 0)}}},
  };
  for (const Stage& stage : stages) {
    Compiled compiled;
    CompileFile(&compiled, Fixture("clean.hlsl"), stage.entryPoint, stage.target);
    ASSERT_EQ(compiled.result, S_OK) << stage.entryPoint << "\n" << compiled.ErrorText();
    ASSERT_NE(compiled.code, nullptr);
    EXPECT_EQ(compiled.errors, nullptr) << compiled.ErrorText();
    standin::ShaderContainer container = Container(compiled.code);
    EXPECT_EQ(container.stage, stage.stage);
    EXPECT_EQ(container.entryPoint, stage.entryPoint);
    ASSERT_GT(container.spirv.size(), 5u);
    EXPECT_EQ(container.spirv[0], 0x07230203u);
    EXPECT_EQ(hlsltest::ResourceBindings(container.spirv), stage.bindings) << stage.entryPoint;
  }
}

TEST_F(HlslCompile, StageInputsAndOutputsCarryTheirSemantics) {
  Compiled compiled;
  CompileFile(&compiled, Fixture("clean.hlsl"), "VSMain", "vs_5_0");
  ASSERT_NE(compiled.code, nullptr);
  std::set<std::string> semantics = hlsltest::UserSemantics(Container(compiled.code).spirv);
  EXPECT_EQ(semantics, (std::set<std::string>{"POSITION", "UV", "SV_POSITION", "TEXCOORD0"}));
}

TEST_F(HlslCompile, EveryShaderModelOfEachStageIsATarget) {
  for (const char* model : {"4_0", "4_1", "5_0", "5_1"}) {
    for (const auto& stage :
         {std::pair<const char*, const char*>{"VSMain", "vs_"}, {"GSMain", "gs_"}, {"PSMain", "ps_"}}) {
      std::string target = std::string(stage.second) + model;
      Compiled compiled;
      CompileFile(&compiled, Fixture("clean.hlsl"), stage.first, target.c_str());
      EXPECT_EQ(compiled.result, S_OK) << target << "\n" << compiled.ErrorText();
    }
  }
}

TEST_F(HlslCompile, RootSignaturePartIsTheDeclaredSignature) {
  Compiled compiled;
  CompileFile(&compiled, Fixture("clean.hlsl"), "VSMain", "vs_5_0");
  ASSERT_NE(compiled.code, nullptr) << compiled.ErrorText();
  ID3DBlob* part = nullptr;
  ASSERT_EQ(D3DGetBlobPart(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), D3D_BLOB_ROOT_SIGNATURE,
                           0, &part),
            S_OK);
  ASSERT_NE(part, nullptr);
  standin::RootSignatureDesc desc;
  std::string reason;
  ASSERT_TRUE(standin::DeserializeRootSignature(part->GetBufferPointer(), part->GetBufferSize(), &desc, &reason))
      << reason;
  part->Release();
  EXPECT_EQ(desc.flags, 1u);
  ASSERT_EQ(desc.parameters.size(), 2u);
  ASSERT_EQ(desc.parameters[0].ranges.size(), 2u);
  EXPECT_EQ(desc.parameters[0].ranges[1].baseRegister, 1u);
  EXPECT_EQ(desc.parameters[1].visibility, standin::ShaderVisibility::Pixel);
  ASSERT_EQ(desc.parameters[1].ranges.size(), 2u);
  EXPECT_EQ(desc.parameters[1].ranges[1].baseRegister, 3u);
  EXPECT_EQ(desc.parameters[1].ranges[1].space, 1u);
  ASSERT_EQ(desc.staticSamplers.size(), 1u);
  EXPECT_EQ(desc.staticSamplers[0].filter, 0x15u);
}

TEST_F(HlslCompile, RootSignatureFromANestedIncludeAndFromADefine) {
  Compiled nested;
  CompileFile(&nested, Fixture("include_nested.hlsl"), "VSMain", "vs_5_0");
  ASSERT_NE(nested.code, nullptr) << nested.ErrorText();
  standin::RootSignatureDesc desc;
  std::vector<uint8_t> bytes = Container(nested.code).rootSignature;
  ASSERT_TRUE(standin::DeserializeRootSignature(bytes.data(), bytes.size(), &desc, nullptr));
  ASSERT_EQ(desc.parameters.size(), 1u);
  EXPECT_EQ(desc.parameters[0].num32BitValues, 2u);

  // The define replaces the one the header would give.
  const D3D_SHADER_MACRO defines[] = {{"COMMON_ROOT_SIGNATURE", "\"CBV(b4), \" \"CBV(b5)\""}, {nullptr, nullptr}};
  Compiled defined;
  CompileFile(&defined, Fixture("warnings.hlsl"), "PSMain", "ps_5_0", 0, defines);
  ASSERT_NE(defined.code, nullptr) << defined.ErrorText();
  EXPECT_FALSE(Container(defined.code).rootSignature.empty());
}

TEST_F(HlslCompile, NoRootSignaturePartWhereNoneIsDeclared) {
  Compiled compiled;
  CompileFile(&compiled, Fixture("clean.hlsl"), "PSMain", "ps_5_0");
  ASSERT_NE(compiled.code, nullptr);
  ID3DBlob* part = reinterpret_cast<ID3DBlob*>(0x1);
  EXPECT_EQ(D3DGetBlobPart(compiled.code->GetBufferPointer(), compiled.code->GetBufferSize(), D3D_BLOB_ROOT_SIGNATURE,
                           0, &part),
            E_FAIL);
  EXPECT_EQ(part, nullptr);
}

TEST_F(HlslCompile, WarningsNeverBlockTheCode) {
  Compiled compiled;
  CompileFile(&compiled, Fixture("warnings.hlsl"), "PSMain", "ps_5_0");
  EXPECT_EQ(compiled.result, S_OK);
  ASSERT_NE(compiled.code, nullptr);
  std::string text = compiled.ErrorText();
  EXPECT_NE(text.find("../data/hlsl/warnings.hlsl(2,2): warning: 'unknownattribute' : unrecognized attribute"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("RootSignature"), std::string::npos) << text;

  Compiled strict;
  CompileFile(&strict, Fixture("warnings.hlsl"), "PSMain", "ps_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS);
  EXPECT_EQ(strict.result, E_FAIL);
  EXPECT_EQ(strict.code, nullptr);
  EXPECT_NE(strict.ErrorText().find("warnings are treated as errors"), std::string::npos);
}

struct FailureCase {
  const char* file;
  const char* entryPoint;
  const char* target;
  const char* message;  // a line the error blob must contain
};

const FailureCase kFailures[] = {
    {"syntax_error.hlsl", "PSMain", "ps_5_0", "../data/hlsl/syntax_error.hlsl(4,1): error: ';' : Expected\n"},
    {"include_error.hlsl", "PSMain", "ps_5_0",
     "../data/hlsl/headers/broken.hlsli(4,10): error: 'undefinedColour' : unknown variable\n"},
    {"clean.hlsl", "MainVS", "vs_5_0", "../data/hlsl/clean.hlsl: error: entry point 'MainVS' not found"},
    {"clean.hlsl", "MainGS", "gs_5_0", "../data/hlsl/clean.hlsl: error: entry point 'MainGS' not found"},
    {"clean.hlsl", "", "ps_5_0", "../data/hlsl/clean.hlsl: error: entry point '' not found"},
    {"clean.hlsl", "VSMain", "vs_6_0", "../data/hlsl/clean.hlsl: error: unknown target 'vs_6_0'"},
    {"clean.hlsl", "VSMain", "cs_5_0", "../data/hlsl/clean.hlsl: error: unknown target 'cs_5_0'"},
    {"clean.hlsl", "VSMain", "VS_5_0", "../data/hlsl/clean.hlsl: error: unknown target 'VS_5_0'"},
    {"include_missing.hlsl", "PSMain", "ps_5_0",
     "../data/hlsl/include_missing.hlsl(1,2): error: '#include' : cannot find include file "
     "'../data/hlsl/headers/missing.hlsli'"},
    {"include_self.hlsl", "PSMain", "ps_5_0", "error: '#include' : nested more than 32 levels deep"},
    // Twice per level: the first chain too deep ends every later include, not 2^32 of them.
    {"include_self_twice.hlsl", "PSMain", "ps_5_0", "error: '#include' : nested more than 32 levels deep"},
    {"include_directory.hlsl", "PSMain", "ps_5_0",
     "../data/hlsl/include_directory.hlsl(1,2): error: '#include' : '../data/hlsl/headers' is a directory"},
    {"root_signature_error.hlsl", "VSMain", "vs_5_0",
     "../data/hlsl/root_signature_error.hlsl(4): error: root signature: expected a 'b' register such as b0 for CBV, "
     "got 't0'\n"
     "  RootFlags(0), CBV(t0)\n"
     "                    ^\n"},
    {"signature_in_header.hlsl", "VSMain", "vs_5_0",
     "../data/hlsl/headers/entry_point.hlsli(3): error: root signature: register b0 in space 0 overlaps 'b0'"},
    {"root_signature_error.hlsl", "PSMain", "ps_5_0",
     "../data/hlsl/root_signature_error.hlsl(7): error: the RootSignature attribute takes a string literal, found "
     "'42'"},
};

TEST_F(HlslCompile, FailuresGiveAnErrorBlobNamingFileAndLine) {
  for (const FailureCase& failure : kFailures) {
    Compiled compiled;
    CompileFile(&compiled, Fixture(failure.file), failure.entryPoint, failure.target);
    std::string text = compiled.ErrorText();
    EXPECT_EQ(compiled.result, E_FAIL) << failure.file << " " << failure.entryPoint;
    EXPECT_EQ(compiled.code, nullptr) << failure.file << " " << failure.entryPoint;
    ASSERT_NE(compiled.errors, nullptr) << failure.file << " " << failure.entryPoint;
    EXPECT_EQ(compiled.errors->GetBufferSize(), text.size() + 1) << "NUL-terminated";
    EXPECT_NE(text.find(failure.message), std::string::npos) << "expected: " << failure.message << "\ngot: " << text;
    EXPECT_EQ(text.find("unrecognized attribute"), std::string::npos) << text;
    EXPECT_EQ(text.find("Linking"), std::string::npos) << text;
  }
}

TEST_F(HlslCompile, AMissingOrUnreadableFileGivesNeitherBlob) {
  const std::pair<const char*, HRESULT> cases[] = {{"no_such_file.hlsl", static_cast<HRESULT>(0x80070002)},
                                                   {"headers", static_cast<HRESULT>(0x80070005)}};
  for (const auto& [name, expected] : cases) {
    Compiled compiled;
    CompileFile(&compiled, Fixture(name), "VSMain", "vs_5_0");
    EXPECT_EQ(compiled.result, expected) << name;
    EXPECT_EQ(compiled.code, nullptr);
    EXPECT_EQ(compiled.errors, nullptr);
  }
}

TEST_F(HlslCompile, InvalidArgumentsAreRefused) {
  std::u16string name = hlsltest::Widen(Fixture("clean.hlsl"));
  ID3DBlob* code = nullptr;
  ID3DBlob* errors = nullptr;
  EXPECT_EQ(D3DCompileFromFile(nullptr, nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &code, &errors), E_INVALIDARG);
  EXPECT_EQ(D3DCompileFromFile(name.c_str(), nullptr, nullptr, nullptr, "vs_5_0", 0, 0, &code, &errors), E_INVALIDARG);
  EXPECT_EQ(D3DCompileFromFile(name.c_str(), nullptr, nullptr, "VSMain", nullptr, 0, 0, &code, &errors), E_INVALIDARG);
  EXPECT_EQ(D3DCompileFromFile(name.c_str(), nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, nullptr, &errors),
            E_INVALIDARG);
  const char16_t unpaired[] = {u'a', 0xd800, u'.', u'h', 0};
  EXPECT_EQ(D3DCompileFromFile(unpaired, nullptr, nullptr, "VSMain", "vs_5_0", 0, 0, &code, &errors), E_INVALIDARG);
  EXPECT_EQ(code, nullptr);
  EXPECT_EQ(errors, nullptr);
  // Without a place for the messages the outcome is still reported.
  EXPECT_EQ(D3DCompileFromFile(name.c_str(), nullptr, nullptr, "MainVS", "vs_5_0", 0, 0, &code, nullptr), E_FAIL);
  EXPECT_EQ(code, nullptr);
}

TEST_F(HlslCompile, OptimisationAndDebugFlagsShapeTheModule) {
  constexpr uint32_t kOpName = 5, kOpLine = 8;
  auto count = [](const std::vector<uint32_t>& spirv, uint32_t opcode) {
    int found = 0;
    for (size_t at = 5; at < spirv.size() && (spirv[at] >> 16); at += spirv[at] >> 16)
      found += (spirv[at] & 0xffff) == opcode;
    return found;
  };
  Compiled optimised, unoptimised, debug;
  CompileFile(&optimised, Fixture("clean.hlsl"), "PSMain", "ps_5_0");
  CompileFile(&unoptimised, Fixture("clean.hlsl"), "PSMain", "ps_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
  CompileFile(&debug, Fixture("clean.hlsl"), "PSMain", "ps_5_0", D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION);
  ASSERT_TRUE(optimised.code && unoptimised.code && debug.code);
  EXPECT_EQ(count(Container(optimised.code).spirv, kOpName), 0);
  EXPECT_GT(count(Container(unoptimised.code).spirv, kOpName), 0);
  EXPECT_EQ(count(Container(unoptimised.code).spirv, kOpLine), 0);
  EXPECT_GT(count(Container(debug.code).spirv, kOpLine), 0);
}

}  // namespace
