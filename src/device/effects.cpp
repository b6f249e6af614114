/*
 * Builds the graphics pipelines the device draws with and binds them to the command list. For each
 * effect ID, LoadEffects compiles the stages of one HLSL file, creates the root signature found in
 * the vertex shader's code and combines both with a shared fixed state into a pipeline state. The
 * two results are stored under the effect ID in rootSignatures and pipelineStates, where SetEffect
 * looks them up. An effect whose root signature or pipeline state can't be created gets no entry,
 * and loading goes on with the next. SetEffect records into the command list, so it needs a pass
 * that BeginPass has opened.
 */
#include "device/device.h"

#include <cstdio>
#include <cstring>

namespace {

const int effectCount = 8;

// With BlendEnable off the blend factors and operations play no part: the shader's output replaces
// all four channels.
D3D12_RENDER_TARGET_BLEND_DESC OpaqueTargetBlend() {
  D3D12_RENDER_TARGET_BLEND_DESC blend = {};
  blend.BlendEnable = FALSE;
  blend.LogicOpEnable = FALSE;
  blend.SrcBlend = D3D12_BLEND_SRC_ALPHA;
  blend.DestBlend = D3D12_BLEND_INV_DEST_ALPHA;
  blend.BlendOp = D3D12_BLEND_OP_ADD;
  blend.SrcBlendAlpha = D3D12_BLEND_ONE;
  blend.DestBlendAlpha = D3D12_BLEND_ZERO;
  blend.BlendOpAlpha = D3D12_BLEND_OP_ADD;
  blend.LogicOp = D3D12_LOGIC_OP_NOOP;
  blend.RenderTargetWriteMask = D3D12_COLOR_WRITE_ENABLE_ALL;
  return blend;
}

D3D12_DEPTH_STENCILOP_DESC KeepStencil() {
  D3D12_DEPTH_STENCILOP_DESC op = {};
  op.StencilFailOp = D3D12_STENCIL_OP_KEEP;
  op.StencilDepthFailOp = D3D12_STENCIL_OP_KEEP;
  op.StencilPassOp = D3D12_STENCIL_OP_KEEP;
  op.StencilFunc = D3D12_COMPARISON_FUNC_ALWAYS;
  return op;
}

// The fixed part of every effect's pipeline: opaque, back faces culled (clockwise is front),
// depth tested with LESS_EQUAL and written.
void FillFixedPipeline(D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, const D3D12_INPUT_ELEMENT_DESC* inputElements) {
  desc.BlendState.AlphaToCoverageEnable = FALSE;
  desc.BlendState.IndependentBlendEnable = FALSE;
  // With IndependentBlendEnable off, Direct3D reads entry 0 for every target; the others are
  // filled alike.
  for (D3D12_RENDER_TARGET_BLEND_DESC& target : desc.BlendState.RenderTarget) target = OpaqueTargetBlend();
  // The sample bits must be set: a mask of 0, as the zeroed description holds, would discard all
  // output.
  desc.SampleMask = 0xFFFFFFFF;

  desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
  desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK;
  desc.RasterizerState.FrontCounterClockwise = FALSE;
  desc.RasterizerState.DepthBias = 0;
  desc.RasterizerState.DepthBiasClamp = 0.0f;
  desc.RasterizerState.SlopeScaledDepthBias = 0.0f;
  desc.RasterizerState.DepthClipEnable = TRUE;
  desc.RasterizerState.MultisampleEnable = FALSE;
  desc.RasterizerState.AntialiasedLineEnable = FALSE;
  desc.RasterizerState.ForcedSampleCount = 0;
  desc.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF;

  desc.DepthStencilState.DepthEnable = TRUE;
  desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL;
  // BeginPass clears depth to 1.0, so LESS_EQUAL also lets a surface exactly on the far plane
  // through.
  desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL;
  desc.DepthStencilState.StencilEnable = FALSE;
  desc.DepthStencilState.StencilReadMask = 0xFF;
  desc.DepthStencilState.StencilWriteMask = 0xFF;
  desc.DepthStencilState.FrontFace = KeepStencil();
  desc.DepthStencilState.BackFace = KeepStencil();

  desc.InputLayout.pInputElementDescs = inputElements;
  // Must equal the length of the inputElements array in LoadEffects, since just a pointer arrives
  // here.
  desc.InputLayout.NumElements = 5;
  desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
  desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
  desc.DSVFormat = DXGI_FORMAT_D32_FLOAT;
  desc.SampleDesc.Count = 1;
  desc.SampleDesc.Quality = 0;
  desc.NodeMask = 0;
  desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
}

// A pipeline must declare the targets of the pass that draws with it. Effect 0 draws the
// geometry pass into the four R32G32B32A32_FLOAT offscreen targets; every other effect
// draws into one swap-chain buffer (R8G8B8A8_UNORM).
void DeclareTargets(D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc, int effectId) {
  // Direct3D wants UNKNOWN in the slots from NumRenderTargets up.
  for (DXGI_FORMAT& format : desc.RTVFormats) format = DXGI_FORMAT_UNKNOWN;
  if (effectId == 0) {
    desc.NumRenderTargets = 4;
    for (int i = 0; i < 4; ++i) desc.RTVFormats[i] = DXGI_FORMAT_R32G32B32A32_FLOAT;
  } else {
    desc.NumRenderTargets = 1;
    desc.RTVFormats[0] = DXGI_FORMAT_R8G8B8A8_UNORM;
  }
}

// Points into code without copying, so the vector must stay alive and unchanged until the pipeline
// is created. Empty code gives a null pointer and length 0, which Direct3D takes as an unused
// stage; that is how an effect without a geometry shader can still load.
D3D12_SHADER_BYTECODE Bytecode(const std::vector<unsigned char>& code) {
  D3D12_SHADER_BYTECODE bytecode = {};
  if (!code.empty()) {
    bytecode.pShaderBytecode = code.data();
    bytecode.BytecodeLength = code.size();
  }
  return bytecode;
}

// Null entries are expected: SetEffect's lookup inserts one for an absent ID.
template <class Interface>
void ReleaseEffectRegistry(std::map<int, Interface*>& registry) {
  for (auto& entry : registry) {
    if (entry.second) {
      entry.second->Release();
      entry.second = nullptr;
    }
  }
  registry.clear();
}

}  // namespace

// Call it between passes: the old pipelines are released at once, and the wait in EndPass is what
// ensures that the GPU has finished with them.
void Device::LoadEffects() {
  ReleaseEffectRegistry(rootSignatures);
  ReleaseEffectRegistry(pipelineStates);

  // Slot 0 advances per vertex through 48 bytes: position at 0, normal at 12, UV at 24 and colour
  // at 32, the last taking 16 bytes. Slot 1 advances once per instance. Vertex data must be laid
  // out to these offsets.
  const D3D12_INPUT_ELEMENT_DESC inputElements[5] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 12, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"UV", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 24, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 32, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA, 0},
      {"SV_InstanceID", 0, DXGI_FORMAT_R32_UINT, 1, 0, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA, 1},
  };

  for (int effectId = 0; effectId < effectCount; ++effectId) {
    std::vector<unsigned char> vertexCode;
    std::vector<unsigned char> geometryCode;
    std::vector<unsigned char> pixelCode;
    ID3DBlob* rootSignatureBlob = nullptr;
    char fileName[256];
    snprintf(fileName, sizeof(fileName), "effect%d.hlsl", effectId);

    // Of the three calls this one alone asks for the root signature, so the signature has to be
    // part of VSMain's compiled code.
    CompileShaderFromFile(vertexCode, fileName, "VSMain", "vs_5_0", 0, &rootSignatureBlob);
    CompileShaderFromFile(geometryCode, fileName, "GSMain", "gs_5_0", 0, nullptr);
    CompileShaderFromFile(pixelCode, fileName, "PSMain", "ps_5_0", 0, nullptr);

    ID3D12RootSignature* rootSignature = nullptr;
    if (!vertexCode.empty() && rootSignatureBlob) {
      device->CreateRootSignature(0, rootSignatureBlob->GetBufferPointer(), rootSignatureBlob->GetBufferSize(),
                                  IID_ID3D12RootSignature, (void**)&rootSignature);
    }
    if (rootSignature) {
      D3D12_GRAPHICS_PIPELINE_STATE_DESC desc;
      // Zeroing also covers the members not set below, such as stream output and the cached
      // pipeline, which then count as unused.
      memset(&desc, 0, sizeof(desc));
      desc.pRootSignature = rootSignature;
      desc.VS = Bytecode(vertexCode);
      desc.PS = Bytecode(pixelCode);
      desc.GS = Bytecode(geometryCode);
      FillFixedPipeline(desc, inputElements);
      DeclareTargets(desc, effectId);

      ID3D12PipelineState* pipelineState = nullptr;
      HRESULT result =
          device->CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState, (void**)&pipelineState);
      if (result < 0) {
        printf("ID3D12PipelineState : cant create filename=%s\n", fileName);
        if (pipelineState) pipelineState->Release();
        // No registry holds the root signature yet, so it would leak if it were not released here.
        rootSignature->Release();
      } else {
        // Both entries are written together, so SetEffect needs to test just the pipeline state.
        rootSignatures[effectId] = rootSignature;
        pipelineStates[effectId] = pipelineState;
      }
    }

    if (rootSignatureBlob) rootSignatureBlob->Release();
  }
}

// Goes before the pass's constant-buffer tables, because it forgets the ones recorded so far. When
// it returns false, the command list and those records are unchanged.
bool Device::SetEffect(int effectId) {
  ID3D12PipelineState* pipelineState = pipelineStates[effectId];
  if (!pipelineState) return false;
  commandList->SetPipelineState(pipelineState);
  commandList->SetGraphicsRootSignature(rootSignatures[effectId]);
  // A new root signature starts without tables; the heap set stays.
  for (int& id : passConstantBufferIds) id = -1;
  return true;
}
