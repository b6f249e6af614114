// Names of the platform's enumeration values and flags, as the platform's headers spell
// them, for the call record. A value without a name prints as its number.
#pragma once

#include <string>

#include <d3d12.h>
#include <d3dcompiler.h>
#include <dxgi1_4.h>

namespace standin::calls {

// The overload is chosen by the enumeration type, so callers pass a field as it is. An integer
// does not convert to an enumeration by itself: a field declared as UINT needs a cast or one of
// the separately named functions at the end.
std::string Name(DXGI_FORMAT format);
std::string Name(D3D_FEATURE_LEVEL level);
std::string Name(D3D_PRIMITIVE_TOPOLOGY topology);
std::string Name(D3D_BLOB_PART part);
std::string Name(D3D12_COMMAND_LIST_TYPE type);
std::string Name(D3D12_COMMAND_QUEUE_FLAGS flags);
std::string Name(D3D12_DESCRIPTOR_HEAP_TYPE type);
std::string Name(D3D12_DESCRIPTOR_HEAP_FLAGS flags);
std::string Name(D3D12_HEAP_TYPE type);
std::string Name(D3D12_CPU_PAGE_PROPERTY property);
std::string Name(D3D12_MEMORY_POOL pool);
std::string Name(D3D12_HEAP_FLAGS flags);
std::string Name(D3D12_RESOURCE_DIMENSION dimension);
std::string Name(D3D12_TEXTURE_LAYOUT layout);
std::string Name(D3D12_RESOURCE_FLAGS flags);
std::string Name(D3D12_RESOURCE_STATES state);
std::string Name(D3D12_RESOURCE_BARRIER_TYPE type);
std::string Name(D3D12_RESOURCE_BARRIER_FLAGS flags);
std::string Name(D3D12_FENCE_FLAGS flags);
std::string Name(D3D12_CLEAR_FLAGS flags);
std::string Name(D3D12_RTV_DIMENSION dimension);
std::string Name(D3D12_DSV_DIMENSION dimension);
std::string Name(D3D12_DSV_FLAGS flags);
std::string Name(D3D12_SRV_DIMENSION dimension);
std::string Name(D3D12_INPUT_CLASSIFICATION classification);
std::string Name(D3D12_BLEND blend);
std::string Name(D3D12_BLEND_OP op);
std::string Name(D3D12_LOGIC_OP op);
std::string Name(D3D12_FILL_MODE mode);
std::string Name(D3D12_CULL_MODE mode);
std::string Name(D3D12_CONSERVATIVE_RASTERIZATION_MODE mode);
std::string Name(D3D12_DEPTH_WRITE_MASK mask);
std::string Name(D3D12_COMPARISON_FUNC func);
std::string Name(D3D12_STENCIL_OP op);
std::string Name(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE value);
std::string Name(D3D12_PRIMITIVE_TOPOLOGY_TYPE type);
std::string Name(D3D12_PIPELINE_STATE_FLAGS flags);
std::string Name(DXGI_MODE_SCANLINE_ORDER order);
std::string Name(DXGI_MODE_SCALING scaling);
std::string Name(DXGI_SWAP_EFFECT effect);
// This and the next four take integers, and DXGI_USAGE is itself an alias of UINT. As overloads of
// Name, several would have the same signature, so the meaning sits in the function's name. The
// compiler cannot catch a mix-up between them: a subresource index passed to UsageName compiles
// and prints the wrong words.
std::string UsageName(DXGI_USAGE usage);
std::string WindowAssociationName(UINT flags);
std::string ColorWriteMaskName(UINT8 mask);
std::string ComponentMappingName(UINT mapping);
std::string SubresourceName(UINT subresource);
// Returns text for unknown IDs as well, so the result can be used without a check.
std::string IidName(const GUID& iid);

}  // namespace standin::calls
