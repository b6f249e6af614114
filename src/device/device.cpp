// Defines the platform's interface IDs in this one translation unit.
#include <initguid.h>

#include "device/device.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const UINT width = 1280;
const UINT height = 720;
const int targetCount = 66;

template <class Interface>
void ReleaseAndClear(Interface*& object) {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

template <class Interface>
void ReleaseRegistry(std::map<int, Interface*>& registry) {
  for (auto& entry : registry) ReleaseAndClear(entry.second);
  registry.clear();
}

// Registries first, the device last; the swap-chain buffers (render targets 0 and 1) go
// before the swap chain.
void ReleaseAll(Device& d) {
  ReleaseRegistry(d.pipelineStates);
  ReleaseRegistry(d.rootSignatures);
  ReleaseRegistry(d.buffers);
  ReleaseRegistry(d.constantBuffers);
  ReleaseRegistry(d.depthBuffers);
  ReleaseRegistry(d.renderTargets);
  ReleaseAndClear(d.dsvHeap);
  ReleaseAndClear(d.rtvHeap);
  ReleaseAndClear(d.cbvHeap);
  ReleaseAndClear(d.srvHeap);
  ReleaseAndClear(d.swapChain);
  ReleaseAndClear(d.factory);
  ReleaseAndClear(d.fence);
  ReleaseAndClear(d.commandAllocator);
  ReleaseAndClear(d.commandList);
  ReleaseAndClear(d.commandQueue);
  ReleaseAndClear(d.device);
  if (d.fenceEvent) {
    CloseHandle(d.fenceEvent);
    d.fenceEvent = nullptr;
  }
}

// Nothing after construction can work without the object: name it, release what exists
// and leave, instead of failing later on a null member.
void Require(Device& d, const void* object, const char* what) {
  if (object) return;
  printf("%s : cant create\n", what);
  fflush(stdout);
  ReleaseAll(d);
  exit(1);
}

ID3D12DescriptorHeap* CreateHeap(Device& d, D3D12_DESCRIPTOR_HEAP_TYPE type, UINT count,
                                 D3D12_DESCRIPTOR_HEAP_FLAGS flags,
                                 std::map<int, D3D12_CPU_DESCRIPTOR_HANDLE>& cpuHandles,
                                 std::map<int, D3D12_GPU_DESCRIPTOR_HANDLE>* gpuHandles) {
  D3D12_DESCRIPTOR_HEAP_DESC desc = {};
  desc.Type = type;
  desc.NumDescriptors = count;
  desc.Flags = flags;
  desc.NodeMask = 0;
  ID3D12DescriptorHeap* heap = nullptr;
  d.device->CreateDescriptorHeap(&desc, IID_ID3D12DescriptorHeap, (void**)&heap);
  Require(d, heap, "ID3D12DescriptorHeap");
  UINT increment = d.device->GetDescriptorHandleIncrementSize(type);
  D3D12_CPU_DESCRIPTOR_HANDLE cpuStart = heap->GetCPUDescriptorHandleForHeapStart();
  for (UINT k = 0; k < count; ++k) {
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    handle.ptr = cpuStart.ptr + (SIZE_T)k * increment;
    cpuHandles[(int)k] = handle;
  }
  if (gpuHandles) {
    D3D12_GPU_DESCRIPTOR_HANDLE gpuStart = heap->GetGPUDescriptorHandleForHeapStart();
    for (UINT k = 0; k < count; ++k) {
      D3D12_GPU_DESCRIPTOR_HANDLE handle;
      handle.ptr = gpuStart.ptr + (UINT64)k * increment;
      (*gpuHandles)[(int)k] = handle;
    }
  }
  return heap;
}

// Depth buffers live in DEPTH_WRITE for their whole life: every pass clears and writes
// depth and no transition ever moves them.
void CreateDepthBuffer(Device& d, const D3D12_DEPTH_STENCIL_VIEW_DESC& dsvDesc) {
  int id = d.depthBufferCount;
  d.depthBuffers[id] = d.CreateResource(width, height, DXGI_FORMAT_D32_FLOAT, D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL,
                                        D3D12_RESOURCE_STATE_DEPTH_WRITE);
  Require(d, d.depthBuffers[id], "ID3D12Resource");
  d.device->CreateDepthStencilView(d.depthBuffers[id], &dsvDesc, d.dsvCpuHandles[id]);
}

}  // namespace

Device::Device(HWND window)
    : device(nullptr),
      commandQueue(nullptr),
      commandAllocator(nullptr),
      commandList(nullptr),
      fence(nullptr),
      swapChain(nullptr),
      factory(nullptr),
      fenceEvent(nullptr),
      fenceValue(0),
      renderTargetCount(0),
      depthBufferCount(0),
      rtvHeap(nullptr),
      dsvHeap(nullptr),
      cbvHeap(nullptr),
      srvHeap(nullptr),
      passTargetCount(0),
      passUsesSrvHeap(false) {
  memset(beginBarriers, 0, sizeof(beginBarriers));
  memset(endBarriers, 0, sizeof(endBarriers));
  memset(passRtvHandles, 0, sizeof(passRtvHandles));
  memset(&passDsvHandle, 0, sizeof(passDsvHandle));
  memset(&viewport, 0, sizeof(viewport));
  memset(&scissorRect, 0, sizeof(scissorRect));
  for (int& id : passConstantBufferIds) id = -1;

  D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_1, IID_ID3D12Device, (void**)&device);
  Require(*this, device, "ID3D12Device");

  D3D12_COMMAND_QUEUE_DESC queueDesc = {};
  queueDesc.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  queueDesc.Priority = D3D12_COMMAND_QUEUE_PRIORITY_NORMAL;
  queueDesc.Flags = D3D12_COMMAND_QUEUE_FLAG_NONE;
  queueDesc.NodeMask = 0;
  device->CreateCommandQueue(&queueDesc, IID_ID3D12CommandQueue, (void**)&commandQueue);
  Require(*this, commandQueue, "ID3D12CommandQueue");

  rtvHeap = CreateHeap(*this, D3D12_DESCRIPTOR_HEAP_TYPE_RTV, targetCount, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                       rtvCpuHandles, nullptr);
  dsvHeap = CreateHeap(*this, D3D12_DESCRIPTOR_HEAP_TYPE_DSV, targetCount, D3D12_DESCRIPTOR_HEAP_FLAG_NONE,
                       dsvCpuHandles, nullptr);
  cbvHeap = CreateHeap(*this, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 32, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE,
                       cbvCpuHandles, &cbvGpuHandles);
  srvHeap = CreateHeap(*this, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, 322, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE,
                       srvCpuHandles, &srvGpuHandles);

  CreateDXGIFactory1(IID_IDXGIFactory4, (void**)&factory);
  Require(*this, factory, "IDXGIFactory4");

  DXGI_SWAP_CHAIN_DESC swapChainDesc = {};
  swapChainDesc.BufferDesc.Width = width;
  swapChainDesc.BufferDesc.Height = height;
  swapChainDesc.BufferDesc.RefreshRate.Numerator = 0;
  swapChainDesc.BufferDesc.RefreshRate.Denominator = 0;
  swapChainDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  swapChainDesc.BufferDesc.ScanlineOrdering = DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED;
  swapChainDesc.BufferDesc.Scaling = DXGI_MODE_SCALING_UNSPECIFIED;
  swapChainDesc.SampleDesc.Count = 1;
  swapChainDesc.SampleDesc.Quality = 0;
  swapChainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  swapChainDesc.BufferCount = 2;
  swapChainDesc.OutputWindow = window;
  swapChainDesc.Windowed = TRUE;
  swapChainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
  swapChainDesc.Flags = 0;
  IDXGISwapChain* created = nullptr;
  factory->CreateSwapChain(commandQueue, &swapChainDesc, &created);
  Require(*this, created, "IDXGISwapChain");
  created->QueryInterface(IID_IDXGISwapChain3, (void**)&swapChain);
  factory->MakeWindowAssociation(window, DXGI_MWA_NO_ALT_ENTER);
  created->Release();
  Require(*this, swapChain, "IDXGISwapChain3");

  D3D12_RENDER_TARGET_VIEW_DESC rtvDesc = {};
  rtvDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  rtvDesc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
  rtvDesc.Texture2D.MipSlice = 0;
  rtvDesc.Texture2D.PlaneSlice = 0;
  D3D12_DEPTH_STENCIL_VIEW_DESC dsvDesc = {};
  dsvDesc.Format = DXGI_FORMAT_D32_FLOAT;
  dsvDesc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
  dsvDesc.Flags = D3D12_DSV_FLAG_NONE;
  dsvDesc.Texture2D.MipSlice = 0;

  for (UINT i = 0; i < 2; ++i) {
    int t = renderTargetCount;
    ID3D12Resource* buffer = nullptr;
    swapChain->GetBuffer(i, IID_ID3D12Resource, (void**)&buffer);
    renderTargets[t] = buffer;
    Require(*this, renderTargets[t], "ID3D12Resource");
    device->CreateRenderTargetView(renderTargets[t], &rtvDesc, rtvCpuHandles[t]);
    CreateDepthBuffer(*this, dsvDesc);
    ++renderTargetCount;
    ++depthBufferCount;
  }

  rtvDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  D3D12_SHADER_RESOURCE_VIEW_DESC srvDesc = {};
  srvDesc.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
  srvDesc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  srvDesc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  srvDesc.Texture2D.MostDetailedMip = 0;
  srvDesc.Texture2D.MipLevels = 1;
  srvDesc.Texture2D.PlaneSlice = 0;
  srvDesc.Texture2D.ResourceMinLODClamp = 0.0f;

  // Offscreen targets rest in COMMON between passes: BeginPass moves them from there into
  // RENDER_TARGET, and the second pass reads them through implicit promotion.
  while (renderTargetCount < targetCount) {
    int t = renderTargetCount;
    renderTargets[t] = CreateResource(width, height, rtvDesc.Format, D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET,
                                      D3D12_RESOURCE_STATE_COMMON);
    Require(*this, renderTargets[t], "ID3D12Resource");
    device->CreateRenderTargetView(renderTargets[t], &rtvDesc, rtvCpuHandles[t]);
    device->CreateShaderResourceView(renderTargets[t], &srvDesc, srvCpuHandles[t]);
    CreateDepthBuffer(*this, dsvDesc);
    ++renderTargetCount;
    ++depthBufferCount;
  }

  device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_ID3D12CommandAllocator,
                                 (void**)&commandAllocator);
  Require(*this, commandAllocator, "ID3D12CommandAllocator");
  device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, commandAllocator, nullptr,
                            IID_ID3D12GraphicsCommandList, (void**)&commandList);
  Require(*this, commandList, "ID3D12GraphicsCommandList");
  device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_ID3D12Fence, (void**)&fence);
  Require(*this, fence, "ID3D12Fence");
  fenceEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
  Require(*this, fenceEvent, "Event");
  commandList->Close();
  fenceValue = WaitForGpu(commandQueue, fence, fenceEvent, fenceValue);

  for (int id = 0; id < 256; ++id) {
    buffers[id] = CreateResource(4718592, 1, DXGI_FORMAT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ);
    Require(*this, buffers[id], "ID3D12Resource");
  }

  for (int id = 0; id < 32; ++id) {
    ID3D12Resource* buffer = CreateResource(32768, 1, DXGI_FORMAT_UNKNOWN, D3D12_RESOURCE_FLAG_NONE,
                                            D3D12_RESOURCE_STATE_GENERIC_READ);
    constantBuffers[id] = buffer;
    Require(*this, buffer, "ID3D12Resource");
    D3D12_CONSTANT_BUFFER_VIEW_DESC cbvDesc = {};
    cbvDesc.BufferLocation = buffer->GetGPUVirtualAddress();
    cbvDesc.SizeInBytes = 32768;
    device->CreateConstantBufferView(&cbvDesc, cbvCpuHandles[id]);
    device->CreateConstantBufferView(&cbvDesc, srvCpuHandles[constantBufferMirrorSlot + id]);
  }

  LoadEffects();
}

Device::~Device() { ReleaseAll(*this); }

UINT64 Device::WaitForGpu(ID3D12CommandQueue* queue, ID3D12Fence* fence, HANDLE event, UINT64 value) {
  queue->Signal(fence, value);
  if (fence->GetCompletedValue() < value) {
    fence->SetEventOnCompletion(value, event);
    WaitForSingleObject(event, INFINITE);
  }
  return value + 1;
}
