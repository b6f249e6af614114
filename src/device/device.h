#pragma once

#include <windows.h>
#include <d3d12.h>
#include <dxgi1_4.h>
#include <d3dcompiler.h>

#include <cstddef>
#include <map>
#include <vector>

// The one rendering device: owns every Direct3D 12 and DXGI object of the program and
// addresses resources, descriptors, root signatures and pipeline states by small IDs.
//
// ID spaces (each separate):
//   render target 0-65  0 and 1 the swap-chain buffers, 2-65 offscreen R32G32B32A32 targets
//   depth buffer  0-65  D32 depth buffers; depth buffer k is created with render target k
//   constant buffer 0-31, buffer 0-255, effect 0-7
//
// Every registry lookup is an insert-if-absent access (operator[]): an absent ID yields a
// null or zero value and leaves that entry behind.
class Device {
 public:
  explicit Device(HWND window);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Signals value on the queue and blocks until the fence reaches it; returns value + 1.
  static UINT64 WaitForGpu(ID3D12CommandQueue* queue, ID3D12Fence* fence, HANDLE event, UINT64 value);

  // A committed buffer in an upload heap when height is below 2, otherwise a 2D texture
  // in a default heap. Null when the platform created nothing.
  ID3D12Resource* CreateResource(UINT width, UINT height, DXGI_FORMAT format, D3D12_RESOURCE_FLAGS flags,
                                 D3D12_RESOURCE_STATES initialState);

  // Compiles one entry point of an HLSL file into code; with a non-null rootSignature also
  // extracts the root signature the source declares. Failures are printed, never thrown.
  void CompileShaderFromFile(std::vector<unsigned char>& code, const char* fileName, const char* entryPoint,
                             const char* target, UINT flags, ID3DBlob** rootSignature);

  // Rebuilds effects 0-7 from effect0.hlsl..effect7.hlsl in the working directory.
  void LoadEffects();
  // Sets the effect's pipeline state and root signature; false when the effect is absent.
  bool SetEffect(int effectId);

  void BeginPass(const int* renderTargetIds, size_t count, int depthBufferId, const float* clearColor);
  // Returns after the GPU has executed the pass.
  void EndPass(UINT barrierCount);

  void SetConstantBufferTable(UINT rootParameterIndex, int constantBufferId);
  void SetTextureTable(UINT rootParameterIndex, int renderTargetId);
  void SetVertexBuffer(int bufferId);
  void UpdateConstantBuffer(int constantBufferId, const void* data, UINT byteCount);
  void UploadToResource(ID3D12Resource* resource, const void* data, UINT byteCount);
  void CreateVertexBuffer(int bufferId, const void* data, UINT byteCount, UINT stride);

  ID3D12Device* device;
  ID3D12CommandQueue* commandQueue;
  ID3D12CommandAllocator* commandAllocator;
  ID3D12GraphicsCommandList* commandList;
  ID3D12Fence* fence;
  IDXGISwapChain3* swapChain;
  IDXGIFactory4* factory;
  HANDLE fenceEvent;
  UINT64 fenceValue;
  int renderTargetCount;
  int depthBufferCount;
  ID3D12DescriptorHeap* rtvHeap;
  ID3D12DescriptorHeap* dsvHeap;
  ID3D12DescriptorHeap* cbvHeap;
  ID3D12DescriptorHeap* srvHeap;

  std::map<int, ID3D12Resource*> renderTargets;
  std::map<int, ID3D12Resource*> depthBuffers;
  std::map<int, ID3D12Resource*> constantBuffers;
  std::map<int, ID3D12Resource*> buffers;
  std::map<int, ID3D12RootSignature*> rootSignatures;
  std::map<int, ID3D12PipelineState*> pipelineStates;
  std::map<int, D3D12_CPU_DESCRIPTOR_HANDLE> rtvCpuHandles;
  std::map<int, D3D12_CPU_DESCRIPTOR_HANDLE> dsvCpuHandles;
  std::map<int, D3D12_CPU_DESCRIPTOR_HANDLE> cbvCpuHandles;
  std::map<int, D3D12_CPU_DESCRIPTOR_HANDLE> srvCpuHandles;
  std::map<int, D3D12_GPU_DESCRIPTOR_HANDLE> cbvGpuHandles;
  std::map<int, D3D12_GPU_DESCRIPTOR_HANDLE> srvGpuHandles;
  std::map<int, D3D12_VERTEX_BUFFER_VIEW> vertexBufferViews;

  D3D12_RESOURCE_BARRIER beginBarriers[4];
  D3D12_RESOURCE_BARRIER endBarriers[4];
  D3D12_CPU_DESCRIPTOR_HANDLE passRtvHandles[4];
  D3D12_CPU_DESCRIPTOR_HANDLE passDsvHandle;
  D3D12_VIEWPORT viewport;
  D3D12_RECT scissorRect;

  // Colour targets the current pass moved into the render-target state: EndPass never
  // records more reverse transitions than this.
  UINT passTargetCount;
  // Constant-buffer tables of the current pass by root parameter (-1: none), so that they
  // can follow into srvHeap once the pass binds a texture table; only one shader-visible
  // CBV/SRV/UAV heap can be set for a draw.
  int passConstantBufferIds[64];
  bool passUsesSrvHeap;
};

// srvHeap slot holding a copy of constant buffer 0's view, written by the constructor:
// slots 66-97 copy the views of constant buffers 0-31, so that a pass that binds texture
// tables can keep all its tables in srvHeap, the one heap set for its draw.
const int constantBufferMirrorSlot = 66;
