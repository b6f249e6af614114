// What the system hands the platform, call by call: start-up (the Device and its effects,
// then the cube's vertex buffer), two frames, an F5 reload and shut-down, recorded by the
// stand-in and compared with the record the system's description prescribes, written out
// here step by step. Most of these values change no pixel, so only this sees them.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/frame.h"
#include "app/scene.h"
#include "calls/record_compare.h"
#include "device/environment.h"

namespace tessarok_test {
namespace {

std::string N(int value) { return std::to_string(value); }

// The objects of the system under the names the record gives them.
struct Objects {
  std::string renderTargets[66];
  std::string depthBuffers[66];
  std::string buffers[256];
  std::string constantBuffers[32];
  std::string rootSignatures[2];
  std::string pipelineStates[2];
};

const char* const device = "Device#1";
const char* const queue = "CommandQueue#1";
const char* const allocator = "CommandAllocator#1";
const char* const list = "CommandList#1";
const char* const fence = "Fence#1";
const char* const event = "Event#1";
const char* const factory = "Factory#1";
const char* const swapChain = "SwapChain#1";
const char* const window = "Window#1";
// Created in the order rtvHeap, dsvHeap, cbvHeap, srvHeap.
const char* const rtvHeap = "DescriptorHeap#1";
const char* const dsvHeap = "DescriptorHeap#2";
const char* const cbvHeap = "DescriptorHeap#3";
const char* const srvHeap = "DescriptorHeap#4";

std::string Cpu(const char* heap, int slot) { return std::string("cpu ") + heap + "[" + N(slot) + "]"; }
std::string Gpu(const char* heap, int slot) { return std::string("gpu ") + heap + "[" + N(slot) + "]"; }
std::string Of(const std::string& object, const std::string& call) { return object + "." + call; }

void DescriptorHeap(ExpectedRecord& e, const std::string& type, int count, const std::string& flags) {
  e.Call(Of(device, "CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap) -> " + e.Next("DescriptorHeap")));
  e.Field("desc.Type = " + type);
  e.Field("desc.NumDescriptors = " + N(count));
  e.Field("desc.Flags = " + flags);
  e.Field("desc.NodeMask = 0");
}

// CreateResource: the height alone chooses buffer in an upload heap or texture in a default heap.
std::string CommittedResource(ExpectedRecord& e, int width, int height, const std::string& format,
                              const std::string& flags, const std::string& initialState) {
  bool buffer = height < 2;
  std::string resource = e.Next("Resource");
  e.Call(Of(device, "CreateCommittedResource(&heapProperties, D3D12_HEAP_FLAG_NONE, &desc, " + initialState +
                        ", null, IID_ID3D12Resource) -> " + resource));
  e.Field(std::string("heapProperties.Type = ") + (buffer ? "D3D12_HEAP_TYPE_UPLOAD" : "D3D12_HEAP_TYPE_DEFAULT"));
  e.Field("heapProperties.CPUPageProperty = D3D12_CPU_PAGE_PROPERTY_UNKNOWN");
  e.Field("heapProperties.MemoryPoolPreference = D3D12_MEMORY_POOL_UNKNOWN");
  e.Field("heapProperties.CreationNodeMask = 1");
  e.Field("heapProperties.VisibleNodeMask = 1");
  e.Field(std::string("desc.Dimension = ") +
          (buffer ? "D3D12_RESOURCE_DIMENSION_BUFFER" : "D3D12_RESOURCE_DIMENSION_TEXTURE2D"));
  e.Field("desc.Alignment = 0");
  e.Field("desc.Width = " + N(width));
  e.Field("desc.Height = " + N(height));
  e.Field("desc.DepthOrArraySize = 1");
  e.Field("desc.MipLevels = 1");
  e.Field("desc.Format = " + format);
  e.Field("desc.SampleDesc.Count = 1");
  e.Field("desc.SampleDesc.Quality = 0");
  e.Field(std::string("desc.Layout = ") + (buffer ? "D3D12_TEXTURE_LAYOUT_ROW_MAJOR" : "D3D12_TEXTURE_LAYOUT_UNKNOWN"));
  e.Field("desc.Flags = " + flags);
  return resource;
}

void RenderTargetView(ExpectedRecord& e, const std::string& resource, const std::string& format, int slot) {
  e.Call(Of(device, "CreateRenderTargetView(" + resource + ", &desc, " + Cpu(rtvHeap, slot) + ")"));
  e.Field("desc.Format = " + format);
  e.Field("desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D");
  e.Field("desc.Texture2D.MipSlice = 0");
  e.Field("desc.Texture2D.PlaneSlice = 0");
}

// Depth buffers are created in DEPTH_WRITE (the system's choice): every pass clears and
// writes depth and no transition ever moves them.
void DepthBuffer(ExpectedRecord& e, Objects& o, int d) {
  o.depthBuffers[d] = CommittedResource(e, 1280, 720, "DXGI_FORMAT_D32_FLOAT", "D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL",
                                        "D3D12_RESOURCE_STATE_DEPTH_WRITE");
  e.Call(Of(device, "CreateDepthStencilView(" + o.depthBuffers[d] + ", &desc, " + Cpu(dsvHeap, d) + ")"));
  e.Field("desc.Format = DXGI_FORMAT_D32_FLOAT");
  e.Field("desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D");
  e.Field("desc.Flags = D3D12_DSV_FLAG_NONE");
  e.Field("desc.Texture2D.MipSlice = 0");
}

void ConstantBufferView(ExpectedRecord& e, const std::string& buffer, const std::string& handle) {
  e.Call(Of(device, "CreateConstantBufferView(&desc, " + handle + ")"));
  e.Field("desc.BufferLocation = " + buffer + "+0");
  e.Field("desc.SizeInBytes = 32768");
}

// Signal, then wait on the event only if the fence has not reached the value yet.
void Wait(ExpectedRecord& e, unsigned long long value) {
  e.Call(Of(queue, "Signal(" + std::string(fence) + ", " + std::to_string(value) + ")"));
  e.Call(Of(fence, "GetCompletedValue() -> *"));
  e.IfBelow(value, Of(fence, "SetEventOnCompletion(" + std::to_string(value) + ", " + event + ")"));
  e.IfBelow(value, std::string("WaitForSingleObject(") + event + ", INFINITE)");
}

void Upload(ExpectedRecord& e, const std::string& buffer) {
  e.Call(Of(buffer, "Map(0, null)"));
  e.Call(Of(buffer, "Unmap(0, null)"));
}

std::string Compile(ExpectedRecord& e, int effect, const char* entry, const char* target, bool found) {
  std::string call = "D3DCompileFromFile(L\"effect" + N(effect) + ".hlsl\", null, D3D_COMPILE_STANDARD_FILE_INCLUDE, \"" +
                     entry + "\", \"" + target + "\", 0, 0) -> ";
  std::string blob = e.Next("Blob");
  e.Call(call + (found ? "code=" + blob + ", errors=null" : "code=null, errors=" + blob));
  return blob;
}

// The fixed pipeline description, the same for every effect but for its root signature,
// its code and the targets it declares.
std::string PipelineState(ExpectedRecord& e, const std::string& rootSignature, bool geometryShader, int targets,
                          const std::string& targetFormat) {
  std::string state = e.Next("PipelineState");
  e.Call(Of(device, "CreateGraphicsPipelineState(&desc, IID_ID3D12PipelineState) -> " + state));
  e.Field("desc.pRootSignature = " + rootSignature);
  e.Field("desc.VS = vertex code of \"VSMain\"");
  e.Field("desc.PS = pixel code of \"PSMain\"");
  e.Field("desc.DS = none");
  e.Field("desc.HS = none");
  e.Field(geometryShader ? "desc.GS = geometry code of \"GSMain\"" : "desc.GS = none");
  e.Field("desc.StreamOutput = none");
  e.Field("desc.BlendState.AlphaToCoverageEnable = FALSE");
  e.Field("desc.BlendState.IndependentBlendEnable = FALSE");
  for (int i = 0; i < 8; ++i) {
    e.Field("desc.BlendState.RenderTarget[" + N(i) +
            "]: BlendEnable=FALSE LogicOpEnable=FALSE SrcBlend=D3D12_BLEND_SRC_ALPHA "
            "DestBlend=D3D12_BLEND_INV_DEST_ALPHA BlendOp=D3D12_BLEND_OP_ADD SrcBlendAlpha=D3D12_BLEND_ONE "
            "DestBlendAlpha=D3D12_BLEND_ZERO BlendOpAlpha=D3D12_BLEND_OP_ADD LogicOp=D3D12_LOGIC_OP_NOOP "
            "RenderTargetWriteMask=D3D12_COLOR_WRITE_ENABLE_ALL");
  }
  e.Field("desc.SampleMask = 0xFFFFFFFF");
  e.Field("desc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID");
  e.Field("desc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK");
  e.Field("desc.RasterizerState.FrontCounterClockwise = FALSE");
  e.Field("desc.RasterizerState.DepthBias = 0");
  e.Field("desc.RasterizerState.DepthBiasClamp = 0");
  e.Field("desc.RasterizerState.SlopeScaledDepthBias = 0");
  e.Field("desc.RasterizerState.DepthClipEnable = TRUE");
  e.Field("desc.RasterizerState.MultisampleEnable = FALSE");
  e.Field("desc.RasterizerState.AntialiasedLineEnable = FALSE");
  e.Field("desc.RasterizerState.ForcedSampleCount = 0");
  e.Field("desc.RasterizerState.ConservativeRaster = D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF");
  e.Field("desc.DepthStencilState.DepthEnable = TRUE");
  e.Field("desc.DepthStencilState.DepthWriteMask = D3D12_DEPTH_WRITE_MASK_ALL");
  e.Field("desc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC_LESS_EQUAL");
  e.Field("desc.DepthStencilState.StencilEnable = FALSE");
  e.Field("desc.DepthStencilState.StencilReadMask = 0xFF");
  e.Field("desc.DepthStencilState.StencilWriteMask = 0xFF");
  const std::string keep =
      "StencilFailOp=D3D12_STENCIL_OP_KEEP StencilDepthFailOp=D3D12_STENCIL_OP_KEEP "
      "StencilPassOp=D3D12_STENCIL_OP_KEEP StencilFunc=D3D12_COMPARISON_FUNC_ALWAYS";
  e.Field("desc.DepthStencilState.FrontFace: " + keep);
  e.Field("desc.DepthStencilState.BackFace: " + keep);
  e.Field("desc.InputLayout.NumElements = 5");
  e.Field("desc.InputLayout.pInputElementDescs[0]: SemanticName=\"POSITION\" SemanticIndex=0 "
          "Format=DXGI_FORMAT_R32G32B32_FLOAT InputSlot=0 AlignedByteOffset=0 "
          "InputSlotClass=D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA InstanceDataStepRate=0");
  e.Field("desc.InputLayout.pInputElementDescs[1]: SemanticName=\"NORMAL\" SemanticIndex=0 "
          "Format=DXGI_FORMAT_R32G32B32_FLOAT InputSlot=0 AlignedByteOffset=12 "
          "InputSlotClass=D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA InstanceDataStepRate=0");
  e.Field("desc.InputLayout.pInputElementDescs[2]: SemanticName=\"UV\" SemanticIndex=0 "
          "Format=DXGI_FORMAT_R32G32_FLOAT InputSlot=0 AlignedByteOffset=24 "
          "InputSlotClass=D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA InstanceDataStepRate=0");
  e.Field("desc.InputLayout.pInputElementDescs[3]: SemanticName=\"COLOR\" SemanticIndex=0 "
          "Format=DXGI_FORMAT_R32G32B32A32_FLOAT InputSlot=0 AlignedByteOffset=32 "
          "InputSlotClass=D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA InstanceDataStepRate=0");
  e.Field("desc.InputLayout.pInputElementDescs[4]: SemanticName=\"SV_InstanceID\" SemanticIndex=0 "
          "Format=DXGI_FORMAT_R32_UINT InputSlot=1 AlignedByteOffset=0 "
          "InputSlotClass=D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA InstanceDataStepRate=1");
  e.Field("desc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED");
  e.Field("desc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE");
  e.Field("desc.NumRenderTargets = " + N(targets));
  for (int i = 0; i < 8; ++i) {
    e.Field("desc.RTVFormats[" + N(i) + "] = " + (i < targets ? targetFormat : "DXGI_FORMAT_UNKNOWN"));
  }
  e.Field("desc.DSVFormat = DXGI_FORMAT_D32_FLOAT");
  e.Field("desc.SampleDesc.Count = 1");
  e.Field("desc.SampleDesc.Quality = 0");
  e.Field("desc.NodeMask = 0");
  e.Field("desc.CachedPSO = null, size 0");
  e.Field("desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE");
  return state;
}

// LoadEffects with effect0.hlsl (VSMain, GSMain, PSMain) and effect1.hlsl (VSMain and
// PSMain, no GSMain) in the working directory and no other effect file.
void LoadEffects(ExpectedRecord& e, Objects& o) {
  for (int id = 0; id < 2; ++id) {
    if (!o.rootSignatures[id].empty()) e.Call(Of(o.rootSignatures[id], "Release()"));
  }
  for (int id = 0; id < 2; ++id) {
    if (!o.pipelineStates[id].empty()) e.Call(Of(o.pipelineStates[id], "Release()"));
  }
  for (int id = 0; id < 8; ++id) {
    bool present = id < 2;
    if (!present) {
      // The file does not exist: neither code nor diagnostics, three times.
      e.Call("D3DCompileFromFile(L\"effect" + N(id) +
             ".hlsl\", null, D3D_COMPILE_STANDARD_FILE_INCLUDE, \"VSMain\", \"vs_5_0\", 0, 0) -> code=null, errors=null");
      e.Call("D3DCompileFromFile(L\"effect" + N(id) +
             ".hlsl\", null, D3D_COMPILE_STANDARD_FILE_INCLUDE, \"GSMain\", \"gs_5_0\", 0, 0) -> code=null, errors=null");
      e.Call("D3DCompileFromFile(L\"effect" + N(id) +
             ".hlsl\", null, D3D_COMPILE_STANDARD_FILE_INCLUDE, \"PSMain\", \"ps_5_0\", 0, 0) -> code=null, errors=null");
      continue;
    }
    std::string vertexCode = Compile(e, id, "VSMain", "vs_5_0", true);
    std::string rootSignatureBlob = e.Next("Blob");
    e.Call("D3DGetBlobPart(" + vertexCode + ".GetBufferPointer(), " + vertexCode +
           ".GetBufferSize(), D3D_BLOB_ROOT_SIGNATURE, 0) -> " + rootSignatureBlob);
    e.Call(Of(vertexCode, "Release()"));
    bool geometryShader = id == 0;
    std::string geometryBlob = Compile(e, id, "GSMain", "gs_5_0", geometryShader);
    e.Call(Of(geometryBlob, "Release()"));
    std::string pixelCode = Compile(e, id, "PSMain", "ps_5_0", true);
    e.Call(Of(pixelCode, "Release()"));
    o.rootSignatures[id] = e.Next("RootSignature");
    e.Call(Of(device, "CreateRootSignature(0, " + rootSignatureBlob + ".GetBufferPointer(), " + rootSignatureBlob +
                          ".GetBufferSize(), IID_ID3D12RootSignature) -> " + o.rootSignatures[id]));
    // Each pipeline declares the targets of the pass that draws with it (the system's
    // choice): effect 0 the four R32G32B32A32_FLOAT offscreen targets, the others one
    // R8G8B8A8_UNORM swap-chain buffer.
    if (id == 0) {
      o.pipelineStates[id] = PipelineState(e, o.rootSignatures[id], geometryShader, 4, "DXGI_FORMAT_R32G32B32A32_FLOAT");
    } else {
      o.pipelineStates[id] = PipelineState(e, o.rootSignatures[id], geometryShader, 1, "DXGI_FORMAT_R8G8B8A8_UNORM");
    }
    e.Call(Of(rootSignatureBlob, "Release()"));
  }
}

void Construction(ExpectedRecord& e, Objects& o) {
  e.Call(std::string("D3D12CreateDevice(null, D3D_FEATURE_LEVEL_11_1, IID_ID3D12Device) -> ") + e.Next("Device"));
  e.Call(Of(device, "CreateCommandQueue(&desc, IID_ID3D12CommandQueue) -> ") + e.Next("CommandQueue"));
  e.Field("desc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT");
  e.Field("desc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL");
  e.Field("desc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE");
  e.Field("desc.NodeMask = 0");

  DescriptorHeap(e, "D3D12_DESCRIPTOR_HEAP_TYPE_RTV", 66, "D3D12_DESCRIPTOR_HEAP_FLAG_NONE");
  DescriptorHeap(e, "D3D12_DESCRIPTOR_HEAP_TYPE_DSV", 66, "D3D12_DESCRIPTOR_HEAP_FLAG_NONE");
  DescriptorHeap(e, "D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV", 32, "D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE");
  DescriptorHeap(e, "D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV", 322, "D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE");

  e.Call("CreateDXGIFactory1(IID_IDXGIFactory4) -> " + e.Next("Factory"));
  e.Call(Of(factory, "CreateSwapChain(" + std::string(queue) + ", &desc) -> ") + e.Next("SwapChain"));
  e.Field("desc.BufferDesc.Width = 1280");
  e.Field("desc.BufferDesc.Height = 720");
  e.Field("desc.BufferDesc.RefreshRate.Numerator = 0");
  e.Field("desc.BufferDesc.RefreshRate.Denominator = 0");
  e.Field("desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM");
  e.Field("desc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED");
  e.Field("desc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED");
  e.Field("desc.SampleDesc.Count = 1");
  e.Field("desc.SampleDesc.Quality = 0");
  e.Field("desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT");
  e.Field("desc.BufferCount = 2");
  e.Field("desc.OutputWindow = " + std::string(window));
  e.Field("desc.Windowed = TRUE");
  e.Field("desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD");
  e.Field("desc.Flags = 0");
  e.Call(Of(swapChain, "QueryInterface(IID_IDXGISwapChain3) -> ") + swapChain);
  e.Call(Of(factory, "MakeWindowAssociation(" + std::string(window) + ", DXGI_MWA_NO_ALT_ENTER)"));
  e.Call(Of(swapChain, "Release()"));

  int t = 0;
  for (int i = 0; i < 2; ++i, ++t) {
    o.renderTargets[t] = e.Next("Resource");
    e.Call(Of(swapChain, "GetBuffer(" + N(i) + ", IID_ID3D12Resource) -> " + o.renderTargets[t]));
    RenderTargetView(e, o.renderTargets[t], "DXGI_FORMAT_R8G8B8A8_UNORM", t);
    DepthBuffer(e, o, t);
  }
  for (; t < 66; ++t) {
    // Offscreen targets rest in COMMON between passes (the system's choice), the state the
    // passes' transitions start from.
    o.renderTargets[t] = CommittedResource(e, 1280, 720, "DXGI_FORMAT_R32G32B32A32_FLOAT",
                                           "D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET", "D3D12_RESOURCE_STATE_COMMON");
    RenderTargetView(e, o.renderTargets[t], "DXGI_FORMAT_R32G32B32A32_FLOAT", t);
    e.Call(Of(device, "CreateShaderResourceView(" + o.renderTargets[t] + ", &desc, " + Cpu(srvHeap, t) + ")"));
    e.Field("desc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT");
    e.Field("desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D");
    e.Field("desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING");
    e.Field("desc.Texture2D.MostDetailedMip = 0");
    e.Field("desc.Texture2D.MipLevels = 1");
    e.Field("desc.Texture2D.PlaneSlice = 0");
    e.Field("desc.Texture2D.ResourceMinLODClamp = 0");
    DepthBuffer(e, o, t);
  }

  e.Call(Of(device, "CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator) -> ") +
         e.Next("CommandAllocator"));
  e.Call(Of(device, "CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, " + std::string(allocator) +
                        ", null, IID_ID3D12GraphicsCommandList) -> ") +
         e.Next("CommandList"));
  e.Call(Of(device, "CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence) -> ") + e.Next("Fence"));
  e.Call("CreateEventExA(null, null, 0, EVENT_ALL_ACCESS) -> " + e.Next("Event"));
  e.Call(Of(list, "Close()"));
  Wait(e, 0);

  for (int id = 0; id < 256; ++id) {
    o.buffers[id] = CommittedResource(e, 4718592, 1, "DXGI_FORMAT_UNKNOWN", "D3D12_RESOURCE_FLAG_NONE",
                                      "D3D12_RESOURCE_STATE_GENERIC_READ");
  }
  for (int id = 0; id < 32; ++id) {
    o.constantBuffers[id] = CommittedResource(e, 32768, 1, "DXGI_FORMAT_UNKNOWN", "D3D12_RESOURCE_FLAG_NONE",
                                              "D3D12_RESOURCE_STATE_GENERIC_READ");
    ConstantBufferView(e, o.constantBuffers[id], Cpu(cbvHeap, id));
    // The system's copy of the view in srvHeap slot 66 + id, so that a pass that binds
    // texture tables keeps every table in the one heap set for its draw.
    ConstantBufferView(e, o.constantBuffers[id], Cpu(srvHeap, 66 + id));
  }
  LoadEffects(e, o);
}

void BeginPass(ExpectedRecord& e, const Objects& o, const std::vector<int>& targets, int depthBuffer) {
  e.Call(Of(allocator, "Reset()"));
  e.Call(Of(list, "Reset(" + std::string(allocator) + ", null)"));
  e.Call(Of(list, "RSSetViewports(1, viewports)"));
  e.Field("viewports[0]: TopLeftX=0 TopLeftY=0 Width=1280 Height=720 MinDepth=0 MaxDepth=1");
  e.Call(Of(list, "RSSetScissorRects(1, rects)"));
  e.Field("rects[0]: left=0 top=0 right=1280 bottom=720");
  e.Call(Of(list, "ResourceBarrier(" + N((int)targets.size()) + ", barriers)"));
  for (size_t i = 0; i < targets.size(); ++i) {
    e.Field("barriers[" + N((int)i) +
            "]: Type=D3D12_RESOURCE_BARRIER_TYPE_TRANSITION Flags=D3D12_RESOURCE_BARRIER_FLAG_NONE pResource=" +
            o.renderTargets[targets[i]] +
            " Subresource=D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES StateBefore=D3D12_RESOURCE_STATE_COMMON "
            "StateAfter=D3D12_RESOURCE_STATE_RENDER_TARGET");
  }
  std::string views;
  for (size_t i = 0; i < targets.size(); ++i) views += (i ? ", " : "") + Cpu(rtvHeap, targets[i]);
  e.Call(Of(list, "OMSetRenderTargets(" + N((int)targets.size()) + ", {" + views + "}, FALSE, " +
                      Cpu(dsvHeap, depthBuffer) + ")"));
  for (int target : targets) e.Call(Of(list, "ClearRenderTargetView(" + Cpu(rtvHeap, target) + ", {1, 1, 1, 1}, 0, null)"));
  e.Call(Of(list, "ClearDepthStencilView(" + Cpu(dsvHeap, depthBuffer) + ", D3D12_CLEAR_FLAG_DEPTH, 1, 0, 0, null)"));
  e.Call(Of(list, "IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST)"));
}

void EndPass(ExpectedRecord& e, const Objects& o, const std::vector<int>& targets, unsigned long long& fenceValue) {
  e.Call(Of(list, "ResourceBarrier(" + N((int)targets.size()) + ", barriers)"));
  for (size_t i = 0; i < targets.size(); ++i) {
    e.Field("barriers[" + N((int)i) +
            "]: Type=D3D12_RESOURCE_BARRIER_TYPE_TRANSITION Flags=D3D12_RESOURCE_BARRIER_FLAG_NONE pResource=" +
            o.renderTargets[targets[i]] +
            " Subresource=D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES StateBefore=D3D12_RESOURCE_STATE_RENDER_TARGET "
            "StateAfter=D3D12_RESOURCE_STATE_COMMON");
  }
  e.Call(Of(list, "Close()"));
  e.Call(Of(queue, "ExecuteCommandLists(1, {" + std::string(list) + "})"));
  Wait(e, fenceValue);
  ++fenceValue;
}

void SetEffect(ExpectedRecord& e, const Objects& o, int effect) {
  e.Call(Of(list, "SetPipelineState(" + o.pipelineStates[effect] + ")"));
  e.Call(Of(list, "SetGraphicsRootSignature(" + o.rootSignatures[effect] + ")"));
}

void VertexBuffer(ExpectedRecord& e, const Objects& o) {
  e.Call(Of(list, "IASetVertexBuffers(0, 1, views)"));
  e.Field("views[0]: BufferLocation=" + o.buffers[0] + "+0 SizeInBytes=1728 StrideInBytes=48");
}

void Table(ExpectedRecord& e, const char* heap, int rootParameter, int slot) {
  e.Call(Of(list, "SetDescriptorHeaps(1, {" + std::string(heap) + "})"));
  e.Call(Of(list, "SetGraphicsRootDescriptorTable(" + N(rootParameter) + ", " + Gpu(heap, slot) + ")"));
}

void Frame(ExpectedRecord& e, const Objects& o, int frameIndex, unsigned long long& fenceValue) {
  Upload(e, o.constantBuffers[0]);
  Upload(e, o.constantBuffers[1]);
  const std::vector<int> offscreen = {2, 3, 4, 5};
  BeginPass(e, o, offscreen, 2);
  SetEffect(e, o, 0);
  VertexBuffer(e, o);
  Table(e, cbvHeap, 0, 0);
  Table(e, cbvHeap, 1, 1);
  e.Call(Of(list, "DrawInstanced(36, 256, 0, 0)"));
  EndPass(e, o, offscreen, fenceValue);

  Upload(e, o.constantBuffers[2]);
  Upload(e, o.constantBuffers[3]);
  int backBuffer = frameIndex % 2;
  BeginPass(e, o, {backBuffer}, backBuffer);
  SetEffect(e, o, 1);
  VertexBuffer(e, o);
  Table(e, cbvHeap, 0, 2);
  Table(e, cbvHeap, 1, 3);
  // The first texture table makes srvHeap the heap of the draw; the system then points
  // root parameters 0 and 1 at its copies of constant buffers 2 and 3 there (slots 68, 69).
  e.Call(Of(list, "SetDescriptorHeaps(1, {" + std::string(srvHeap) + "})"));
  e.Call(Of(list, "SetGraphicsRootDescriptorTable(0, " + Gpu(srvHeap, 66 + 2) + ")"));
  e.Call(Of(list, "SetGraphicsRootDescriptorTable(1, " + Gpu(srvHeap, 66 + 3) + ")"));
  e.Call(Of(list, "SetGraphicsRootDescriptorTable(2, " + Gpu(srvHeap, 2) + ")"));
  Table(e, srvHeap, 3, 3);
  Table(e, srvHeap, 4, 4);
  Table(e, srvHeap, 5, 5);
  e.Call(Of(list, "DrawInstanced(36, 1, 0, 0)"));
  EndPass(e, o, {backBuffer}, fenceValue);
  e.Call(Of(swapChain, "Present(1, 0)"));
}

// Registries first (pipeline states, root signatures, buffers, constant buffers, depth
// buffers, render targets, each in ascending ID order), then the members, the device last.
void Destruction(ExpectedRecord& e, const Objects& o) {
  for (const std::string& state : o.pipelineStates) e.Call(Of(state, "Release()"));
  for (const std::string& rootSignature : o.rootSignatures) e.Call(Of(rootSignature, "Release()"));
  for (const std::string& buffer : o.buffers) e.Call(Of(buffer, "Release()"));
  for (const std::string& buffer : o.constantBuffers) e.Call(Of(buffer, "Release()"));
  for (const std::string& buffer : o.depthBuffers) e.Call(Of(buffer, "Release()"));
  for (const std::string& target : o.renderTargets) e.Call(Of(target, "Release()"));
  for (const char* member : {dsvHeap, rtvHeap, cbvHeap, srvHeap, swapChain, factory, fence, allocator, list, queue, device}) {
    e.Call(Of(member, "Release()"));
  }
  e.Call(std::string("CloseHandle(") + event + ")");
}

// Start-up, the cube's 36 vertices of 48 bytes into buffer 0 through a mapping, frames 0
// and 1, an F5 reload when asked for, and shut-down.
std::vector<std::string> PrescribedRun(bool reloadAfterTwoFrames) {
  ExpectedRecord expected;
  Objects objects;
  Construction(expected, objects);
  Upload(expected, objects.buffers[0]);
  unsigned long long fenceValue = 1;
  Frame(expected, objects, 0, fenceValue);
  Frame(expected, objects, 1, fenceValue);
  if (reloadAfterTwoFrames) LoadEffects(expected, objects);
  Destruction(expected, objects);
  return expected.lines;
}

TEST(CallRecord, StartUpTwoFramesAReloadAndShutDownMakeTheCallsTheSystemPrescribes) {
  ScratchDirectory scratch;
  scratch.PutShipped(0);
  scratch.PutShipped(1);
  HWND appWindow = TestWindow();
  int liveAtStart = standin::LiveObjectsTotal();
  standin::ResetValidationErrors();

  standin::StartCallRecord();
  CapturedStdout([appWindow] {
    Device* system = new Device(appWindow);
    std::vector<Vertex> cubeVertices = BuildCubeVertices();
    system->CreateVertexBuffer(0, cubeVertices.data(), (UINT)(cubeVertices.size() * sizeof(Vertex)), sizeof(Vertex));
    std::vector<InstanceData> instances = BuildInstances(256);
    std::vector<int> renderTargetIds = {2, 3, 4, 5};
    FrameConstants frameConstants;
    RenderFrame(*system, frameConstants, instances, renderTargetIds, 0);
    RenderFrame(*system, frameConstants, instances, renderTargetIds, 1);
    system->LoadEffects();
    delete system;
  });
  standin::StopCallRecord();
  const std::vector<std::string> recorded = standin::CallRecord();

  std::string difference = FirstDifference(recorded, PrescribedRun(true));
  EXPECT_TRUE(difference.empty()) << difference;
  EXPECT_EQ(standin::ValidationErrors(), 0);
  EXPECT_EQ(standin::LiveObjectsTotal(), liveAtStart);
}

// The program itself, headless for two frames: main's own start-up (the cube into buffer
// 0 with 36 vertices of 48 bytes), its loop over frames 0 and 1, and its shut-down.
TEST(CallRecord, TheProgramsOwnRunOfTwoFramesMakesThePrescribedCalls) {
  ScratchDirectory scratch;
  scratch.PutShipped(0);
  scratch.PutShipped(1);
  const std::string record = (std::filesystem::current_path() / "calls.txt").string();
  const std::string command = "TESSAROK_HEADLESS=1 TESSAROK_VSYNC=0 TESSAROK_FRAMES=2 TESSAROK_CALL_RECORD='" + record +
                              "' '" + TESSAROK_BINARY + "' > stdout.txt 2> stderr.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::vector<std::string> recorded;
  std::ifstream in(record);
  for (std::string line; std::getline(in, line);) recorded.push_back(line);

  std::string difference = FirstDifference(recorded, PrescribedRun(false));
  EXPECT_TRUE(difference.empty()) << difference;
  std::ifstream errors("stderr.txt");
  const std::string reported((std::istreambuf_iterator<char>(errors)), std::istreambuf_iterator<char>());
  EXPECT_EQ(reported.find(" ERROR: "), std::string::npos) << reported;
}

// Only the recording thread's own calls are recorded, and only while the record is on.
TEST(CallRecord, RecordsOnlyTheRecordingThreadWhileOn) {
  standin::StartCallRecord();
  HANDLE mine = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
  std::thread([] { CloseHandle(CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS)); }).join();
  SetEvent(mine);
  standin::StopCallRecord();
  CloseHandle(mine);
  const std::vector<std::string> expected = {"CreateEventExA(null, null, 0, EVENT_ALL_ACCESS) -> Event#1",
                                             "SetEvent(Event#1)"};
  EXPECT_EQ(standin::CallRecord(), expected);
}

}  // namespace
}  // namespace tessarok_test
