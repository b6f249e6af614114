/*
 * Turns D3D12 and DXGI enumeration values, flag sets and interface IDs into the text used by the
 * call record. The argument's type selects a Name overload, which passes the value and a small
 * table of constants to one of two lookups: One for values that exclude each other, Flags for
 * values that combine bits. The tables list a selection of constants, and a value outside them
 * comes back as a number, so nothing here fails on unexpected input. Interface IDs are compared
 * against a table of their own. No state is kept between calls.
 */
#include "call_record_names.h"

#include <cstdio>
#include <initializer_list>

namespace standin::calls {
namespace {

// One row of a lookup table. The value is widened to 64 bits so that the same row type serves
// every enumeration, and the name points to a string literal, so it needs no owner.
struct Named {
  unsigned long long value;
  const char* name;
};

// Sixteen digits, the "0x" and the terminator come to 19 characters, so the buffer holds any
// 64-bit value.
std::string Hex(unsigned long long value) {
  char text[32];
  snprintf(text, sizeof text, "0x%llX", value);
  return text;
}

// The value's own name, or its number.
std::string One(unsigned long long value, std::initializer_list<Named> names) {
  // Only an exact match counts, and the first row wins when two constants share a value.
  for (const Named& named : names) {
    if (named.value == value) return named.name;
  }
  return std::to_string(value);
}

// A combination of flags: the name of 0 when none is set, otherwise the set flags joined
// with " | " (a whole value with its own name, such as GENERIC_READ, is named as one).
std::string Flags(unsigned long long value, std::initializer_list<Named> names) {
  // The whole value is tried first, which is how 0 and composite constants get their names. 0xAC3
  // matches GENERIC_READ here and never reaches the split into bits below.
  for (const Named& named : names) {
    if (named.value == value) return named.name;
  }
  std::string text;
  unsigned long long rest = value;
  for (const Named& named : names) {
    // Only rows with a single bit take part: v & (v - 1) is zero for a power of two, while 0xC0 &
    // 0xBF leaves 0x80, so the composite ALL_SHADER_RESOURCE is passed over. Names appear in table
    // order, not in bit order.
    if (named.value != 0 && (named.value & (named.value - 1)) == 0 && (rest & named.value)) {
      if (!text.empty()) text += " | ";
      text += named.name;
      // Taking the bit out keeps a second constant with the same value from printing it again, and
      // leaves in rest just the bits without a name.
      rest &= ~named.value;
    }
  }
  // Unnamed bits are kept as one hex number instead of being dropped. A value of 0 that has no row
  // would give an empty string, which is why each table passed to Flags starts with a row for 0.
  if (rest) text += (text.empty() ? "" : " | ") + Hex(rest);
  return text;
}

// Builds a row from a constant and its own spelling. The # operator takes the argument before
// macro expansion, so constants that are macros, such as DXGI_USAGE_SHADER_INPUT, still print by
// name and not as their number. The cast avoids a narrowing error inside the braces.
#define N(value) \
  { static_cast<unsigned long long>(value), #value }

}  // namespace

// A selection of formats; DXGI_FORMAT_BC1_UNORM, for example, has no row and prints as 71.
std::string Name(DXGI_FORMAT format) {
  return One(format, {N(DXGI_FORMAT_UNKNOWN), N(DXGI_FORMAT_R32G32B32A32_TYPELESS), N(DXGI_FORMAT_R32G32B32A32_FLOAT),
                      N(DXGI_FORMAT_R32G32B32A32_UINT), N(DXGI_FORMAT_R32G32B32A32_SINT), N(DXGI_FORMAT_R32G32B32_FLOAT),
                      N(DXGI_FORMAT_R32G32B32_UINT), N(DXGI_FORMAT_R32G32B32_SINT), N(DXGI_FORMAT_R16G16B16A16_FLOAT),
                      N(DXGI_FORMAT_R32G32_FLOAT), N(DXGI_FORMAT_R32G32_UINT), N(DXGI_FORMAT_R32G32_SINT),
                      N(DXGI_FORMAT_R8G8B8A8_TYPELESS), N(DXGI_FORMAT_R8G8B8A8_UNORM),
                      N(DXGI_FORMAT_R8G8B8A8_UNORM_SRGB), N(DXGI_FORMAT_R8G8B8A8_UINT), N(DXGI_FORMAT_D32_FLOAT),
                      N(DXGI_FORMAT_R32_FLOAT), N(DXGI_FORMAT_R32_UINT), N(DXGI_FORMAT_R32_SINT),
                      N(DXGI_FORMAT_D24_UNORM_S8_UINT), N(DXGI_FORMAT_R8_UNORM), N(DXGI_FORMAT_B8G8R8A8_UNORM)});
}

// Levels outside the four rows print in decimal, so D3D_FEATURE_LEVEL_10_0, which is 0xA000, shows
// as 40960.
std::string Name(D3D_FEATURE_LEVEL level) {
  return One(level, {N(D3D_FEATURE_LEVEL_11_0), N(D3D_FEATURE_LEVEL_11_1), N(D3D_FEATURE_LEVEL_12_0),
                     N(D3D_FEATURE_LEVEL_12_1)});
}

// Adjacency and patch topologies have no rows: a patch list with three control points prints as
// 35.
std::string Name(D3D_PRIMITIVE_TOPOLOGY topology) {
  return One(topology, {N(D3D_PRIMITIVE_TOPOLOGY_UNDEFINED), N(D3D_PRIMITIVE_TOPOLOGY_POINTLIST),
                        N(D3D_PRIMITIVE_TOPOLOGY_LINELIST), N(D3D_PRIMITIVE_TOPOLOGY_LINESTRIP),
                        N(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST), N(D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP)});
}

// The other parts print as numbers, so D3D_BLOB_INPUT_SIGNATURE_BLOB appears as 0.
std::string Name(D3D_BLOB_PART part) { return One(part, {N(D3D_BLOB_ROOT_SIGNATURE)}); }

std::string Name(D3D12_COMMAND_LIST_TYPE type) {
  return One(type, {N(D3D12_COMMAND_LIST_TYPE_DIRECT), N(D3D12_COMMAND_LIST_TYPE_BUNDLE),
                    N(D3D12_COMMAND_LIST_TYPE_COMPUTE), N(D3D12_COMMAND_LIST_TYPE_COPY)});
}

std::string Name(D3D12_COMMAND_QUEUE_FLAGS flags) {
  return Flags(flags, {N(D3D12_COMMAND_QUEUE_FLAG_NONE), N(D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT)});
}

std::string Name(D3D12_DESCRIPTOR_HEAP_TYPE type) {
  return One(type, {N(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV), N(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER),
                    N(D3D12_DESCRIPTOR_HEAP_TYPE_RTV), N(D3D12_DESCRIPTOR_HEAP_TYPE_DSV)});
}

std::string Name(D3D12_DESCRIPTOR_HEAP_FLAGS flags) {
  return Flags(flags, {N(D3D12_DESCRIPTOR_HEAP_FLAG_NONE), N(D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE)});
}

// The constants start at 1, so heap properties left zeroed print "0" for the type and not DEFAULT.
std::string Name(D3D12_HEAP_TYPE type) {
  return One(type, {N(D3D12_HEAP_TYPE_DEFAULT), N(D3D12_HEAP_TYPE_UPLOAD), N(D3D12_HEAP_TYPE_READBACK),
                    N(D3D12_HEAP_TYPE_CUSTOM)});
}

std::string Name(D3D12_CPU_PAGE_PROPERTY property) {
  return One(property, {N(D3D12_CPU_PAGE_PROPERTY_UNKNOWN), N(D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE),
                        N(D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE), N(D3D12_CPU_PAGE_PROPERTY_WRITE_BACK)});
}

std::string Name(D3D12_MEMORY_POOL pool) {
  return One(pool, {N(D3D12_MEMORY_POOL_UNKNOWN), N(D3D12_MEMORY_POOL_L0), N(D3D12_MEMORY_POOL_L1)});
}

// With only the zero row, any set flag falls through to hex: D3D12_HEAP_FLAG_SHARED prints as 0x1.
std::string Name(D3D12_HEAP_FLAGS flags) { return Flags(flags, {N(D3D12_HEAP_FLAG_NONE)}); }

std::string Name(D3D12_RESOURCE_DIMENSION dimension) {
  return One(dimension, {N(D3D12_RESOURCE_DIMENSION_UNKNOWN), N(D3D12_RESOURCE_DIMENSION_BUFFER),
                         N(D3D12_RESOURCE_DIMENSION_TEXTURE1D), N(D3D12_RESOURCE_DIMENSION_TEXTURE2D),
                         N(D3D12_RESOURCE_DIMENSION_TEXTURE3D)});
}

std::string Name(D3D12_TEXTURE_LAYOUT layout) {
  return One(layout, {N(D3D12_TEXTURE_LAYOUT_UNKNOWN), N(D3D12_TEXTURE_LAYOUT_ROW_MAJOR),
                      N(D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE), N(D3D12_TEXTURE_LAYOUT_64KB_STANDARD_SWIZZLE)});
}

// Named and unnamed bits can mix: 0x11 prints as D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET | 0x10.
std::string Name(D3D12_RESOURCE_FLAGS flags) {
  return Flags(flags, {N(D3D12_RESOURCE_FLAG_NONE), N(D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET),
                       N(D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL), N(D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
                       N(D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE)});
}

// State 0 is both COMMON and PRESENT; it is named COMMON.
std::string Name(D3D12_RESOURCE_STATES state) {
  // The composite states match only as whole values. 0x8C0, all shader resources plus copy source,
  // prints as NON_PIXEL_SHADER_RESOURCE | PIXEL_SHADER_RESOURCE | COPY_SOURCE, each with its full
  // prefix.
  return Flags(state, {N(D3D12_RESOURCE_STATE_COMMON), N(D3D12_RESOURCE_STATE_GENERIC_READ),
                       N(D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE), N(D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER),
                       N(D3D12_RESOURCE_STATE_INDEX_BUFFER), N(D3D12_RESOURCE_STATE_RENDER_TARGET),
                       N(D3D12_RESOURCE_STATE_UNORDERED_ACCESS), N(D3D12_RESOURCE_STATE_DEPTH_WRITE),
                       N(D3D12_RESOURCE_STATE_DEPTH_READ), N(D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE),
                       N(D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE), N(D3D12_RESOURCE_STATE_STREAM_OUT),
                       N(D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT), N(D3D12_RESOURCE_STATE_COPY_DEST),
                       N(D3D12_RESOURCE_STATE_COPY_SOURCE), N(D3D12_RESOURCE_STATE_RESOLVE_DEST),
                       N(D3D12_RESOURCE_STATE_RESOLVE_SOURCE)});
}

std::string Name(D3D12_RESOURCE_BARRIER_TYPE type) {
  return One(type, {N(D3D12_RESOURCE_BARRIER_TYPE_TRANSITION), N(D3D12_RESOURCE_BARRIER_TYPE_ALIASING),
                    N(D3D12_RESOURCE_BARRIER_TYPE_UAV)});
}

std::string Name(D3D12_RESOURCE_BARRIER_FLAGS flags) {
  return Flags(flags, {N(D3D12_RESOURCE_BARRIER_FLAG_NONE), N(D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY),
                       N(D3D12_RESOURCE_BARRIER_FLAG_END_ONLY)});
}

std::string Name(D3D12_FENCE_FLAGS flags) { return Flags(flags, {N(D3D12_FENCE_FLAG_NONE), N(D3D12_FENCE_FLAG_SHARED)}); }

// The platform defines no constant for 0 here, so the table supplies the text "0" itself.
std::string Name(D3D12_CLEAR_FLAGS flags) {
  return Flags(flags, {{0, "0"}, N(D3D12_CLEAR_FLAG_DEPTH), N(D3D12_CLEAR_FLAG_STENCIL)});
}

std::string Name(D3D12_RTV_DIMENSION dimension) {
  return One(dimension, {N(D3D12_RTV_DIMENSION_UNKNOWN), N(D3D12_RTV_DIMENSION_BUFFER), N(D3D12_RTV_DIMENSION_TEXTURE1D),
                         N(D3D12_RTV_DIMENSION_TEXTURE1DARRAY), N(D3D12_RTV_DIMENSION_TEXTURE2D),
                         N(D3D12_RTV_DIMENSION_TEXTURE2DARRAY)});
}

// The view kinds number their dimensions differently: 4 is TEXTURE2DARRAY here but TEXTURE2D for
// render target and shader resource views. The tables cannot be merged.
std::string Name(D3D12_DSV_DIMENSION dimension) {
  return One(dimension, {N(D3D12_DSV_DIMENSION_UNKNOWN), N(D3D12_DSV_DIMENSION_TEXTURE1D),
                         N(D3D12_DSV_DIMENSION_TEXTURE1DARRAY), N(D3D12_DSV_DIMENSION_TEXTURE2D),
                         N(D3D12_DSV_DIMENSION_TEXTURE2DARRAY)});
}

std::string Name(D3D12_DSV_FLAGS flags) {
  return Flags(flags, {N(D3D12_DSV_FLAG_NONE), N(D3D12_DSV_FLAG_READ_ONLY_DEPTH), N(D3D12_DSV_FLAG_READ_ONLY_STENCIL)});
}

std::string Name(D3D12_SRV_DIMENSION dimension) {
  return One(dimension, {N(D3D12_SRV_DIMENSION_UNKNOWN), N(D3D12_SRV_DIMENSION_BUFFER), N(D3D12_SRV_DIMENSION_TEXTURE1D),
                         N(D3D12_SRV_DIMENSION_TEXTURE1DARRAY), N(D3D12_SRV_DIMENSION_TEXTURE2D),
                         N(D3D12_SRV_DIMENSION_TEXTURE2DARRAY)});
}

std::string Name(D3D12_INPUT_CLASSIFICATION classification) {
  return One(classification,
             {N(D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA), N(D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA)});
}

// Blend factors start at 1, so a zeroed slot prints "0", which is distinct from D3D12_BLEND_ZERO.
// The blend operations, fill and cull modes, comparisons and stencil operations below have no row
// for 0 either.
std::string Name(D3D12_BLEND blend) {
  return One(blend, {N(D3D12_BLEND_ZERO), N(D3D12_BLEND_ONE), N(D3D12_BLEND_SRC_COLOR), N(D3D12_BLEND_INV_SRC_COLOR),
                     N(D3D12_BLEND_SRC_ALPHA), N(D3D12_BLEND_INV_SRC_ALPHA), N(D3D12_BLEND_DEST_ALPHA),
                     N(D3D12_BLEND_INV_DEST_ALPHA), N(D3D12_BLEND_DEST_COLOR), N(D3D12_BLEND_INV_DEST_COLOR),
                     N(D3D12_BLEND_SRC_ALPHA_SAT)});
}

std::string Name(D3D12_BLEND_OP op) {
  return One(op, {N(D3D12_BLEND_OP_ADD), N(D3D12_BLEND_OP_SUBTRACT), N(D3D12_BLEND_OP_REV_SUBTRACT),
                  N(D3D12_BLEND_OP_MIN), N(D3D12_BLEND_OP_MAX)});
}

// Here 0 is a real constant, so a slot that was never filled in reads D3D12_LOGIC_OP_CLEAR even
// with logic operations disabled.
std::string Name(D3D12_LOGIC_OP op) {
  return One(op, {N(D3D12_LOGIC_OP_CLEAR), N(D3D12_LOGIC_OP_SET), N(D3D12_LOGIC_OP_COPY), N(D3D12_LOGIC_OP_NOOP)});
}

std::string Name(D3D12_FILL_MODE mode) { return One(mode, {N(D3D12_FILL_MODE_WIREFRAME), N(D3D12_FILL_MODE_SOLID)}); }

std::string Name(D3D12_CULL_MODE mode) {
  return One(mode, {N(D3D12_CULL_MODE_NONE), N(D3D12_CULL_MODE_FRONT), N(D3D12_CULL_MODE_BACK)});
}

std::string Name(D3D12_CONSERVATIVE_RASTERIZATION_MODE mode) {
  return One(mode, {N(D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF), N(D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON)});
}

std::string Name(D3D12_DEPTH_WRITE_MASK mask) {
  return One(mask, {N(D3D12_DEPTH_WRITE_MASK_ZERO), N(D3D12_DEPTH_WRITE_MASK_ALL)});
}

std::string Name(D3D12_COMPARISON_FUNC func) {
  return One(func, {N(D3D12_COMPARISON_FUNC_NEVER), N(D3D12_COMPARISON_FUNC_LESS), N(D3D12_COMPARISON_FUNC_EQUAL),
                    N(D3D12_COMPARISON_FUNC_LESS_EQUAL), N(D3D12_COMPARISON_FUNC_GREATER),
                    N(D3D12_COMPARISON_FUNC_NOT_EQUAL), N(D3D12_COMPARISON_FUNC_GREATER_EQUAL),
                    N(D3D12_COMPARISON_FUNC_ALWAYS)});
}

std::string Name(D3D12_STENCIL_OP op) {
  return One(op, {N(D3D12_STENCIL_OP_KEEP), N(D3D12_STENCIL_OP_ZERO), N(D3D12_STENCIL_OP_REPLACE),
                  N(D3D12_STENCIL_OP_INCR_SAT), N(D3D12_STENCIL_OP_DECR_SAT), N(D3D12_STENCIL_OP_INVERT),
                  N(D3D12_STENCIL_OP_INCR), N(D3D12_STENCIL_OP_DECR)});
}

// The enumeration holds 0, 1 and 2, not the cut values themselves: 1 prints as the constant ending
// in 0xFFFF.
std::string Name(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE value) {
  return One(value, {N(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED), N(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF),
                     N(D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF)});
}

// Not the same numbering as D3D_PRIMITIVE_TOPOLOGY: triangle is 3 here, while a triangle list is 4
// there.
std::string Name(D3D12_PRIMITIVE_TOPOLOGY_TYPE type) {
  return One(type, {N(D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED), N(D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT),
                    N(D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE), N(D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE),
                    N(D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH)});
}

std::string Name(D3D12_PIPELINE_STATE_FLAGS flags) { return Flags(flags, {N(D3D12_PIPELINE_STATE_FLAG_NONE)}); }

std::string Name(DXGI_MODE_SCANLINE_ORDER order) {
  return One(order, {N(DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED), N(DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE)});
}

std::string Name(DXGI_MODE_SCALING scaling) {
  return One(scaling, {N(DXGI_MODE_SCALING_UNSPECIFIED), N(DXGI_MODE_SCALING_CENTERED), N(DXGI_MODE_SCALING_STRETCHED)});
}

std::string Name(DXGI_SWAP_EFFECT effect) {
  return One(effect, {N(DXGI_SWAP_EFFECT_DISCARD), N(DXGI_SWAP_EFFECT_SEQUENTIAL), N(DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL),
                      N(DXGI_SWAP_EFFECT_FLIP_DISCARD)});
}

// The usage bits are macros over a plain integer. 0x60 prints as DXGI_USAGE_RENDER_TARGET_OUTPUT |
// 0x40, because the back buffer bit has no row.
std::string UsageName(DXGI_USAGE usage) {
  return Flags(usage, {{0, "0"}, N(DXGI_USAGE_SHADER_INPUT), N(DXGI_USAGE_RENDER_TARGET_OUTPUT)});
}

std::string WindowAssociationName(UINT flags) {
  return Flags(flags, {{0, "0"}, N(DXGI_MWA_NO_WINDOW_CHANGES), N(DXGI_MWA_NO_ALT_ENTER), N(DXGI_MWA_NO_PRINT_SCREEN)});
}

// 15 matches ALL as a whole; 7 is split into RED | GREEN | BLUE. ALL has four bits and so never
// joins such a list.
std::string ColorWriteMaskName(UINT8 mask) {
  return Flags(mask, {{0, "0"}, N(D3D12_COLOR_WRITE_ENABLE_ALL), N(D3D12_COLOR_WRITE_ENABLE_RED),
                      N(D3D12_COLOR_WRITE_ENABLE_GREEN), N(D3D12_COLOR_WRITE_ENABLE_BLUE),
                      N(D3D12_COLOR_WRITE_ENABLE_ALPHA)});
}

// The default maps components 0, 1, 2, 3 in three bits each and sets bit 12: 8 + 128 + 1536 + 4096
// = 5768. Any other mapping prints as its packed decimal number.
std::string ComponentMappingName(UINT mapping) {
  return One(mapping, {N(D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING)});
}

// All bits set means every subresource and gets the name; a real index, such as 0, prints as a
// number.
std::string SubresourceName(UINT subresource) {
  return One(subresource, {N(D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES)});
}

// Matches the exact ID and knows nothing of inheritance. An ID without a row, such as
// IID_ID3D12Pageable, gives "unknown IID", so a newly supported interface needs its row here.
std::string IidName(const GUID& iid) {
  struct NamedIid {
    const GUID* iid;
    const char* name;
  };
#define I(name) \
  { &name, #name }
  static const NamedIid names[] = {
      I(IID_IUnknown),          I(IID_ID3D12Device),        I(IID_ID3D12CommandQueue),
      I(IID_ID3D12CommandAllocator), I(IID_ID3D12CommandList), I(IID_ID3D12GraphicsCommandList),
      I(IID_ID3D12Fence),       I(IID_ID3D12DescriptorHeap), I(IID_ID3D12Resource),
      I(IID_ID3D12RootSignature), I(IID_ID3D12PipelineState), I(IID_ID3D10Blob),
      I(IID_IDXGIFactory),      I(IID_IDXGIFactory1),       I(IID_IDXGIFactory2),
      I(IID_IDXGIFactory3),     I(IID_IDXGIFactory4),       I(IID_IDXGISwapChain),
      I(IID_IDXGISwapChain1),   I(IID_IDXGISwapChain2),     I(IID_IDXGISwapChain3)};
#undef I
  for (const NamedIid& named : names) {
    if (*named.iid == iid) return named.name;
  }
  return "unknown IID";
}

}  // namespace standin::calls
