// Effect loading and selection against the stand-in compiler and device: the messages on
// stdout byte for byte, which effects end up present, and what reloads leave alive.
#include <gtest/gtest.h>
#include <standin.h>

#include "device/environment.h"

namespace tessarok_test {
namespace {

const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

class EffectsTest : public DeviceSuite {
 protected:
  void SetUp() override {
    DeviceSuite::SetUp();
    scratch->RemoveAll();
    scratch->PutShipped(0);
    scratch->PutShipped(1);
  }

  std::string Load() {
    return CapturedStdout([] { device->LoadEffects(); });
  }

  // SetEffect records into a pass, so ask inside one.
  bool Present(int effectId) {
    int target = 2;
    device->BeginPass(&target, 1, 2, white);
    bool present = device->SetEffect(effectId);
    device->EndPass(1);
    return present;
  }
};

int CountLines(const std::string& text, const std::string& prefix) {
  int count = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (text.compare(start, prefix.size(), prefix) == 0) ++count;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return count;
}

TEST_F(EffectsTest, ConstructionLoadsTheShippedEffectsAndReportsTheMissingFiles) {
  // effect1 has no geometry shader: one compiler message, then three lines per missing file.
  std::string expectedTail = NotFoundLines(2, 7);
  ASSERT_GE(constructionOutput.size(), expectedTail.size());
  EXPECT_EQ(constructionOutput.substr(constructionOutput.size() - expectedTail.size()), expectedTail);
  std::string head = constructionOutput.substr(0, constructionOutput.size() - expectedTail.size());
  EXPECT_EQ(head.rfind("INFO : ", 0), 0u) << head;
  EXPECT_EQ(CountLines(head, "INFO : "), 1) << head;
  EXPECT_EQ(device->rootSignatures.size(), 2u);
  EXPECT_EQ(device->pipelineStates.size(), 2u);
}

TEST_F(EffectsTest, OnlyEffectsWithFilesArePresent) {
  EXPECT_EQ(Load(), constructionOutput);
  for (int id = 0; id < 8; ++id) EXPECT_EQ(Present(id), id < 2) << "effect " << id;
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(EffectsTest, IdsOutsideTheEffectSpaceAreAbsentAndLeaveANullEntry) {
  Load();
  for (int id : {-1, 8}) {
    EXPECT_FALSE(Present(id));
    ASSERT_EQ(device->pipelineStates.count(id), 1u);
    EXPECT_EQ(device->pipelineStates[id], nullptr);
  }
  Load();  // the reload releases the registries, null entries included
  EXPECT_EQ(device->pipelineStates.count(-1), 0u);
}

TEST_F(EffectsTest, AFileWithoutGeometryShaderPrintsOneMessagePerLoadAndStillBuilds) {
  scratch->PutFixture(1, "no_geometry_shader");
  for (int load = 0; load < 2; ++load) {
    std::string output = Load();
    EXPECT_EQ(CountLines(output, "INFO : "), 1) << output;
    EXPECT_NE(output.find("GSMain"), std::string::npos) << output;
    EXPECT_TRUE(Present(1));
  }
}

TEST_F(EffectsTest, ASyntaxErrorRemovesTheEffectUntilTheFileIsFixed) {
  std::string good = scratch->Read(0);
  scratch->PutFixture(0, "syntax_error");
  std::string output = Load();
  EXPECT_FALSE(Present(0));
  EXPECT_TRUE(Present(1));
  // VSMain and PSMain fail to compile; GSMain is missing from the file.
  EXPECT_GE(CountLines(output, "INFO : "), 2) << output;
  EXPECT_NE(output.find("effect0.hlsl"), std::string::npos) << output;

  scratch->Write(0, good);
  Load();
  EXPECT_TRUE(Present(0));
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

TEST_F(EffectsTest, AFailingFilePrintsTheSameMessagesOnEveryLoad) {
  std::string good = scratch->Read(0);
  std::string goodOutput = Load();
  scratch->PutFixture(0, "syntax_error");
  std::string failing = Load();
  EXPECT_NE(failing, goodOutput);
  for (int load = 0; load < 3; ++load) EXPECT_EQ(Load(), failing);
  EXPECT_FALSE(Present(0));
  scratch->Write(0, good);
  EXPECT_EQ(Load(), goodOutput);
  EXPECT_TRUE(Present(0));
  scratch->PutFixture(0, "syntax_error");
  EXPECT_EQ(Load(), failing);
  EXPECT_FALSE(Present(0));
  scratch->Write(0, good);
}

TEST_F(EffectsTest, AVertexShaderWithoutRootSignatureLeavesOnlyItsEffectAbsent) {
  scratch->PutFixture(2, "no_root_signature");
  scratch->PutShipped(3, 1);
  std::string output = Load();
  EXPECT_FALSE(Present(2));
  EXPECT_TRUE(Present(3));
  EXPECT_EQ(output.find("ID3D12PipelineState"), std::string::npos) << output;
}

TEST_F(EffectsTest, AFailedPipelineStateLeavesNoRootSignatureAlive) {
  Load();
  int rootSignatures = standin::LiveObjects(standin::ObjectKind::RootSignature);
  int pipelineStates = standin::LiveObjects(standin::ObjectKind::PipelineState);
  scratch->PutFixture(2, "uncovered_register");
  std::string output = Load();
  EXPECT_NE(output.find("ID3D12PipelineState : cant create filename=effect2.hlsl\n"), std::string::npos) << output;
  EXPECT_FALSE(Present(2));
  EXPECT_EQ(device->pipelineStates[2], nullptr);
  EXPECT_EQ(device->rootSignatures[2], nullptr);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), rootSignatures);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), pipelineStates);
}

TEST_F(EffectsTest, AnInjectedPipelineFailureIsReportedWithItsFileName) {
  standin::ArmFault(standin::FaultPoint::CreateGraphicsPipelineState, 2);
  std::string output = Load();
  standin::ArmFault(standin::FaultPoint::CreateGraphicsPipelineState, 0);
  EXPECT_NE(output.find("ID3D12PipelineState : cant create filename=effect1.hlsl\n"), std::string::npos) << output;
  EXPECT_TRUE(Present(0));
  EXPECT_FALSE(Present(1));
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), 1);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), 1);
}

TEST_F(EffectsTest, ReloadsWithUnchangedFilesKeepTheLiveCounts) {
  Load();
  int rootSignatures = standin::LiveObjects(standin::ObjectKind::RootSignature);
  int pipelineStates = standin::LiveObjects(standin::ObjectKind::PipelineState);
  int blobs = standin::LiveObjects(standin::ObjectKind::Blob);
  for (int reload = 0; reload < 100; ++reload) Load();
  EXPECT_EQ(rootSignatures, 2);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::RootSignature), rootSignatures);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::PipelineState), pipelineStates);
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), blobs);
  EXPECT_TRUE(Present(0));
  EXPECT_TRUE(Present(1));
}

TEST_F(EffectsTest, CompileReportsANullFileNameAndAMissingFile) {
  std::vector<unsigned char> code;
  ID3DBlob* rootSignature = nullptr;
  EXPECT_EQ(CapturedStdout([&] { device->CompileShaderFromFile(code, nullptr, "VSMain", "vs_5_0", 0, &rootSignature); }),
            "Device::CompileShaderFromFile : Invalid Filename\n");
  EXPECT_EQ(CapturedStdout([&] { device->CompileShaderFromFile(code, "absent.hlsl", "VSMain", "vs_5_0", 0, &rootSignature); }),
            "File Not found : absent.hlsl\n");
  EXPECT_TRUE(code.empty());
  EXPECT_EQ(rootSignature, nullptr);
}

TEST_F(EffectsTest, CompileDeliversCodeAndTheRootSignatureOnlyWhenAskedFor) {
  int blobs = standin::LiveObjects(standin::ObjectKind::Blob);
  std::vector<unsigned char> code;
  ID3DBlob* rootSignature = nullptr;
  EXPECT_EQ(CapturedStdout([&] { device->CompileShaderFromFile(code, "effect0.hlsl", "VSMain", "vs_5_0", 0, &rootSignature); }),
            "");
  EXPECT_FALSE(code.empty());
  ASSERT_NE(rootSignature, nullptr);
  ID3D12RootSignature* created = nullptr;
  device->device->CreateRootSignature(0, rootSignature->GetBufferPointer(), rootSignature->GetBufferSize(),
                                      IID_ID3D12RootSignature, (void**)&created);
  EXPECT_NE(created, nullptr);
  if (created) created->Release();
  rootSignature->Release();

  std::vector<unsigned char> pixelCode;
  device->CompileShaderFromFile(pixelCode, "effect0.hlsl", "PSMain", "ps_5_0", 0, nullptr);
  EXPECT_FALSE(pixelCode.empty());
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), blobs);
}

// The compiler's own text for a file that does not compile, read from a blob that ends in a NUL.
std::string CompilerText(LPCWSTR file, const char* entryPoint, const char* target) {
  ID3DBlob* code = nullptr;
  ID3DBlob* messages = nullptr;
  D3DCompileFromFile(file, nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, target, 0, 0, &code,
                     &messages);
  EXPECT_EQ(code, nullptr);
  if (!messages) return "";
  const char* text = (const char*)messages->GetBufferPointer();
  size_t size = messages->GetBufferSize();
  EXPECT_TRUE(size > 0 && text[size - 1] == '\0');
  std::string result(text, size > 0 ? size - 1 : 0);
  messages->Release();
  return result;
}

TEST_F(EffectsTest, CompilerMessagesArePrintedWithinTheirBlobWithOrWithoutTerminator) {
  scratch->PutFixture(0, "syntax_error");
  const std::string text = CompilerText(u"effect0.hlsl", "VSMain", "vs_5_0");
  ASSERT_FALSE(text.empty());
  int blobs = standin::LiveObjects(standin::ObjectKind::Blob);
  struct Restore {
    ~Restore() { standin::SetUnterminatedDiagnostics(false); }
  } restore;
  for (bool unterminated : {false, true}) {
    standin::SetUnterminatedDiagnostics(unterminated);
    std::vector<unsigned char> code;
    EXPECT_EQ(CapturedStdout([&] { device->CompileShaderFromFile(code, "effect0.hlsl", "VSMain", "vs_5_0", 0, nullptr); }),
              "INFO : " + text + "\n")
        << (unterminated ? "blob without terminator" : "blob with terminator");
    EXPECT_TRUE(code.empty());
  }
  EXPECT_EQ(standin::LiveObjects(standin::ObjectKind::Blob), blobs);
}

}  // namespace
}  // namespace tessarok_test
