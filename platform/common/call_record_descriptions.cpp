// The descriptions the system points the platform at, one field a line under the call.
#include "call_record.h"
#include "call_record_names.h"
#include "shader_container.h"

namespace standin::calls {
namespace {

// Widens unsigned fields of whatever size to 64 bits and prints them in decimal. Signed fields
// such as Priority and DepthBias go straight to std::to_string instead, because a -1 passed here
// would wrap and print as 18446744073709551615.
std::string U(unsigned long long value) { return std::to_string(value); }

// Shader code prints as what it is: the stage and entry point of a stand-in code blob.
std::string Bytecode(const D3D12_SHADER_BYTECODE& code) {
  // "none" takes both a null pointer and a zero length, the state of a zeroed shader slot. If just
  // one of them is set, the pair goes on to the container reader, so a half-filled slot does not
  // pass for an empty one.
  if (!code.pShaderBytecode && code.BytecodeLength == 0) return "none";
  ShaderContainer container;
  if (!ReadShaderContainer(code.pShaderBytecode, code.BytecodeLength, &container)) {
    return U(code.BytecodeLength) + " bytes that are no compiled code";
  }
  // Indexed by the numeric value of the container's stage, so the order here has to match that
  // numbering: 0 is vertex, 1 geometry, 2 pixel. The cast to unsigned turns a negative value into
  // a large one, so the single test below catches both ends and prints "unknown".
  static const char* const stages[] = {"vertex", "geometry", "pixel"};
  unsigned stage = static_cast<unsigned>(container.stage);
  return std::string(stage < 3 ? stages[stage] : "unknown") + " code of \"" + container.entryPoint + "\"";
}

// Packs one render target's blend state into a single line. The names carry no "desc." path
// because the pipeline description puts "desc.BlendState.RenderTarget[i]: " in front.
std::string TargetBlend(const D3D12_RENDER_TARGET_BLEND_DESC& b) {
  return "BlendEnable=" + Bool(b.BlendEnable) + " LogicOpEnable=" + Bool(b.LogicOpEnable) +
         " SrcBlend=" + Name(b.SrcBlend) + " DestBlend=" + Name(b.DestBlend) + " BlendOp=" + Name(b.BlendOp) +
         " SrcBlendAlpha=" + Name(b.SrcBlendAlpha) + " DestBlendAlpha=" + Name(b.DestBlendAlpha) +
         " BlendOpAlpha=" + Name(b.BlendOpAlpha) + " LogicOp=" + Name(b.LogicOp) +
         " RenderTargetWriteMask=" + ColorWriteMaskName(b.RenderTargetWriteMask);
}

// Shared by the front and back faces, so both print the same members in the same order and can be
// compared line against line.
std::string StencilFace(const D3D12_DEPTH_STENCILOP_DESC& op) {
  return "StencilFailOp=" + Name(op.StencilFailOp) + " StencilDepthFailOp=" + Name(op.StencilDepthFailOp) +
         " StencilPassOp=" + Name(op.StencilPassOp) + " StencilFunc=" + Name(op.StencilFunc);
}

std::string InputElement(const D3D12_INPUT_ELEMENT_DESC& e) {
  // Building a std::string from a null pointer is undefined, hence the test on SemanticName. A
  // real name gets quotes and a missing one does not, so a semantic called null still looks
  // different from no name. AlignedByteOffset prints raw: D3D12_APPEND_ALIGNED_ELEMENT shows as
  // 4294967295.
  return "SemanticName=" + std::string(e.SemanticName ? "\"" + std::string(e.SemanticName) + "\"" : "null") +
         " SemanticIndex=" + U(e.SemanticIndex) + " Format=" + Name(e.Format) + " InputSlot=" + U(e.InputSlot) +
         " AlignedByteOffset=" + U(e.AlignedByteOffset) + " InputSlotClass=" + Name(e.InputSlotClass) +
         " InstanceDataStepRate=" + U(e.InstanceDataStepRate);
}

// Enters the pointer argument itself, as "&desc" or "null", and tells the caller whether there is
// a structure to read. Each Add below returns at once on false, which keeps it from dereferencing
// a null description; a new overload has to do the same.
bool Described(Entry& entry, const void* desc, const char* name) {
  entry.Argument(desc ? std::string("&") + name : "null");
  return desc != nullptr;
}

}  // namespace

void Add(Entry& entry, const D3D12_COMMAND_QUEUE_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Type = " + Name(desc->Type));
  // Priority is a plain signed integer in the structure, so no Name overload applies. The value 0
  // gets its constant's name and others print as numbers, so D3D12_COMMAND_QUEUE_PRIORITY_HIGH
  // appears as 100.
  entry.Field("desc.Priority = " +
              (desc->Priority == D3D12_COMMAND_QUEUE_PRIORITY_NORMAL ? std::string("D3D12_COMMAND_QUEUE_PRIORITY_NORMAL")
                                                                      : std::to_string(desc->Priority)));
  entry.Field("desc.Flags = " + Name(desc->Flags));
  entry.Field("desc.NodeMask = " + U(desc->NodeMask));
}

void Add(Entry& entry, const D3D12_DESCRIPTOR_HEAP_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Type = " + Name(desc->Type));
  entry.Field("desc.NumDescriptors = " + U(desc->NumDescriptors));
  entry.Field("desc.Flags = " + Name(desc->Flags));
  entry.Field("desc.NodeMask = " + U(desc->NodeMask));
}

// Flattens the nested BufferDesc and SampleDesc into full member paths. The window handle is
// printed through ObjectName rather than as a raw value, while Flags stays a decimal number: 2 for
// DXGI_SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH.
void Add(Entry& entry, const DXGI_SWAP_CHAIN_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.BufferDesc.Width = " + U(desc->BufferDesc.Width));
  entry.Field("desc.BufferDesc.Height = " + U(desc->BufferDesc.Height));
  entry.Field("desc.BufferDesc.RefreshRate.Numerator = " + U(desc->BufferDesc.RefreshRate.Numerator));
  entry.Field("desc.BufferDesc.RefreshRate.Denominator = " + U(desc->BufferDesc.RefreshRate.Denominator));
  entry.Field("desc.BufferDesc.Format = " + Name(desc->BufferDesc.Format));
  entry.Field("desc.BufferDesc.ScanlineOrdering = " + Name(desc->BufferDesc.ScanlineOrdering));
  entry.Field("desc.BufferDesc.Scaling = " + Name(desc->BufferDesc.Scaling));
  entry.Field("desc.SampleDesc.Count = " + U(desc->SampleDesc.Count));
  entry.Field("desc.SampleDesc.Quality = " + U(desc->SampleDesc.Quality));
  entry.Field("desc.BufferUsage = " + UsageName(desc->BufferUsage));
  entry.Field("desc.BufferCount = " + U(desc->BufferCount));
  entry.Field("desc.OutputWindow = " + ObjectName(desc->OutputWindow, ObjectKind::Window));
  entry.Field("desc.Windowed = " + Bool(desc->Windowed));
  entry.Field("desc.SwapEffect = " + Name(desc->SwapEffect));
  entry.Field("desc.Flags = " + U(desc->Flags));
}

// Uses its own prefix instead of "desc", because resource creation takes heap properties and a
// resource description in the same call and their Type and Flags lines would otherwise be hard to
// tell apart.
void Add(Entry& entry, const D3D12_HEAP_PROPERTIES* properties) {
  if (!Described(entry, properties, "heapProperties")) return;
  entry.Field("heapProperties.Type = " + Name(properties->Type));
  entry.Field("heapProperties.CPUPageProperty = " + Name(properties->CPUPageProperty));
  entry.Field("heapProperties.MemoryPoolPreference = " + Name(properties->MemoryPoolPreference));
  entry.Field("heapProperties.CreationNodeMask = " + U(properties->CreationNodeMask));
  entry.Field("heapProperties.VisibleNodeMask = " + U(properties->VisibleNodeMask));
}

// Width is 64 bits wide while DepthOrArraySize and MipLevels are 16; U takes them all without
// losing digits.
void Add(Entry& entry, const D3D12_RESOURCE_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Dimension = " + Name(desc->Dimension));
  entry.Field("desc.Alignment = " + U(desc->Alignment));
  entry.Field("desc.Width = " + U(desc->Width));
  entry.Field("desc.Height = " + U(desc->Height));
  entry.Field("desc.DepthOrArraySize = " + U(desc->DepthOrArraySize));
  entry.Field("desc.MipLevels = " + U(desc->MipLevels));
  entry.Field("desc.Format = " + Name(desc->Format));
  entry.Field("desc.SampleDesc.Count = " + U(desc->SampleDesc.Count));
  entry.Field("desc.SampleDesc.Quality = " + U(desc->SampleDesc.Quality));
  entry.Field("desc.Layout = " + Name(desc->Layout));
  entry.Field("desc.Flags = " + Name(desc->Flags));
}

void Add(Entry& entry, const D3D12_CLEAR_VALUE* clearValue) {
  if (!Described(entry, clearValue, "clearValue")) return;
  entry.Field("clearValue.Format = " + Name(clearValue->Format));
  entry.Field("clearValue.Color = {" + Number(clearValue->Color[0]) + ", " + Number(clearValue->Color[1]) + ", " +
              Number(clearValue->Color[2]) + ", " + Number(clearValue->Color[3]) + "}");
}

// The slice lines come from the Texture2D member of the description's union, so they carry their
// meaning when ViewDimension prints as D3D12_RTV_DIMENSION_TEXTURE2D.
void Add(Entry& entry, const D3D12_RENDER_TARGET_VIEW_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Format = " + Name(desc->Format));
  entry.Field("desc.ViewDimension = " + Name(desc->ViewDimension));
  entry.Field("desc.Texture2D.MipSlice = " + U(desc->Texture2D.MipSlice));
  entry.Field("desc.Texture2D.PlaneSlice = " + U(desc->Texture2D.PlaneSlice));
}

void Add(Entry& entry, const D3D12_DEPTH_STENCIL_VIEW_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Format = " + Name(desc->Format));
  entry.Field("desc.ViewDimension = " + Name(desc->ViewDimension));
  entry.Field("desc.Flags = " + Name(desc->Flags));
  entry.Field("desc.Texture2D.MipSlice = " + U(desc->Texture2D.MipSlice));
}

// MipLevels prints unsigned, so the -1 that asks for all mips from MostDetailedMip down shows as
// 4294967295. The component mapping prints by name only when it is the default one.
void Add(Entry& entry, const D3D12_SHADER_RESOURCE_VIEW_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.Format = " + Name(desc->Format));
  entry.Field("desc.ViewDimension = " + Name(desc->ViewDimension));
  entry.Field("desc.Shader4ComponentMapping = " + ComponentMappingName(desc->Shader4ComponentMapping));
  entry.Field("desc.Texture2D.MostDetailedMip = " + U(desc->Texture2D.MostDetailedMip));
  entry.Field("desc.Texture2D.MipLevels = " + U(desc->Texture2D.MipLevels));
  entry.Field("desc.Texture2D.PlaneSlice = " + U(desc->Texture2D.PlaneSlice));
  entry.Field("desc.Texture2D.ResourceMinLODClamp = " + Number(desc->Texture2D.ResourceMinLODClamp));
}

// BufferLocation is a GPU virtual address, so it goes through Address and not through U like the
// size next to it.
void Add(Entry& entry, const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.BufferLocation = " + Address(desc->BufferLocation));
  entry.Field("desc.SizeInBytes = " + U(desc->SizeInBytes));
}

// Fields come out in the order of the structure's declaration, with fixed-size arrays printed in
// full. Two records of the same kind of pipeline therefore line up, apart from the input elements,
// whose number varies.
void Add(Entry& entry, const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc) {
  if (!Described(entry, desc, "desc")) return;
  entry.Field("desc.pRootSignature = " + ObjectName(desc->pRootSignature, ObjectKind::RootSignature));
  entry.Field("desc.VS = " + Bytecode(desc->VS));
  entry.Field("desc.PS = " + Bytecode(desc->PS));
  entry.Field("desc.DS = " + Bytecode(desc->DS));
  entry.Field("desc.HS = " + Bytecode(desc->HS));
  entry.Field("desc.GS = " + Bytecode(desc->GS));
  const D3D12_STREAM_OUTPUT_DESC& so = desc->StreamOutput;
  // "none" requires all five members to be zero or null. A description with no entries but
  // RasterizedStream set to 1 still prints "entries=0", which shows that something was filled in.
  bool noStreamOutput = !so.pSODeclaration && !so.NumEntries && !so.pBufferStrides && !so.NumStrides && !so.RasterizedStream;
  entry.Field("desc.StreamOutput = " + (noStreamOutput ? std::string("none") : "entries=" + U(so.NumEntries)));
  entry.Field("desc.BlendState.AlphaToCoverageEnable = " + Bool(desc->BlendState.AlphaToCoverageEnable));
  entry.Field("desc.BlendState.IndependentBlendEnable = " + Bool(desc->BlendState.IndependentBlendEnable));
  // Covers all 8 slots of the array, whatever NumRenderTargets and IndependentBlendEnable say, so
  // leftover values in unused slots show up too.
  for (int i = 0; i < 8; ++i) {
    entry.Field("desc.BlendState.RenderTarget[" + std::to_string(i) + "]: " + TargetBlend(desc->BlendState.RenderTarget[i]));
  }
  // One buffer serves the three masks; each is copied into a std::string before the next snprintf
  // overwrites it. The longest text, such as 0xFFFFFFFF, needs 10 characters and a terminator, so
  // 16 is enough.
  char mask[16];
  snprintf(mask, sizeof mask, "0x%08X", desc->SampleMask);
  entry.Field("desc.SampleMask = " + std::string(mask));
  const D3D12_RASTERIZER_DESC& r = desc->RasterizerState;
  entry.Field("desc.RasterizerState.FillMode = " + Name(r.FillMode));
  entry.Field("desc.RasterizerState.CullMode = " + Name(r.CullMode));
  entry.Field("desc.RasterizerState.FrontCounterClockwise = " + Bool(r.FrontCounterClockwise));
  // DepthBias is signed and may be negative, so it bypasses U.
  entry.Field("desc.RasterizerState.DepthBias = " + std::to_string(r.DepthBias));
  entry.Field("desc.RasterizerState.DepthBiasClamp = " + Number(r.DepthBiasClamp));
  entry.Field("desc.RasterizerState.SlopeScaledDepthBias = " + Number(r.SlopeScaledDepthBias));
  entry.Field("desc.RasterizerState.DepthClipEnable = " + Bool(r.DepthClipEnable));
  entry.Field("desc.RasterizerState.MultisampleEnable = " + Bool(r.MultisampleEnable));
  entry.Field("desc.RasterizerState.AntialiasedLineEnable = " + Bool(r.AntialiasedLineEnable));
  entry.Field("desc.RasterizerState.ForcedSampleCount = " + U(r.ForcedSampleCount));
  entry.Field("desc.RasterizerState.ConservativeRaster = " + Name(r.ConservativeRaster));
  const D3D12_DEPTH_STENCIL_DESC& d = desc->DepthStencilState;
  entry.Field("desc.DepthStencilState.DepthEnable = " + Bool(d.DepthEnable));
  entry.Field("desc.DepthStencilState.DepthWriteMask = " + Name(d.DepthWriteMask));
  entry.Field("desc.DepthStencilState.DepthFunc = " + Name(d.DepthFunc));
  entry.Field("desc.DepthStencilState.StencilEnable = " + Bool(d.StencilEnable));
  // The stencil masks are 8 bits wide, so two hex digits hold any value: 255 prints as 0xFF.
  snprintf(mask, sizeof mask, "0x%02X", d.StencilReadMask);
  entry.Field("desc.DepthStencilState.StencilReadMask = " + std::string(mask));
  snprintf(mask, sizeof mask, "0x%02X", d.StencilWriteMask);
  entry.Field("desc.DepthStencilState.StencilWriteMask = " + std::string(mask));
  entry.Field("desc.DepthStencilState.FrontFace: " + StencilFace(d.FrontFace));
  entry.Field("desc.DepthStencilState.BackFace: " + StencilFace(d.BackFace));
  entry.Field("desc.InputLayout.NumElements = " + U(desc->InputLayout.NumElements));
  // The pointer is part of the loop condition, so a null array with a nonzero NumElements prints
  // its count above and no elements, instead of being read.
  for (UINT i = 0; desc->InputLayout.pInputElementDescs && i < desc->InputLayout.NumElements; ++i) {
    entry.Field("desc.InputLayout.pInputElementDescs[" + std::to_string(i) +
                "]: " + InputElement(desc->InputLayout.pInputElementDescs[i]));
  }
  entry.Field("desc.IBStripCutValue = " + Name(desc->IBStripCutValue));
  entry.Field("desc.PrimitiveTopologyType = " + Name(desc->PrimitiveTopologyType));
  entry.Field("desc.NumRenderTargets = " + U(desc->NumRenderTargets));
  // Like the blend slots, all 8 formats print, including those at or past NumRenderTargets.
  for (int i = 0; i < 8; ++i) entry.Field("desc.RTVFormats[" + std::to_string(i) + "] = " + Name(desc->RTVFormats[i]));
  entry.Field("desc.DSVFormat = " + Name(desc->DSVFormat));
  entry.Field("desc.SampleDesc.Count = " + U(desc->SampleDesc.Count));
  entry.Field("desc.SampleDesc.Quality = " + U(desc->SampleDesc.Quality));
  entry.Field("desc.NodeMask = " + U(desc->NodeMask));
  // Only the presence and size of the cached blob are given; its bytes are not read.
  entry.Field("desc.CachedPSO = " + std::string(desc->CachedPSO.pCachedBlob ? "a blob" : "null") + ", size " +
              U(desc->CachedPSO.CachedBlobSizeInBytes));
  entry.Field("desc.Flags = " + Name(desc->Flags));
}

}  // namespace standin::calls
