// Direct3D 12 declarations for the stand-in platform: the subset tessarok and its tests use.
// Structures have the platform's 64-bit layout; the static_asserts below pin it.
#pragma once

#include <d3dcommon.h>
#include <dxgiformat.h>

// A plain byte address, so a place inside a buffer is found by addition: 0x10000 plus 256 is
// 0x10100.
typedef UINT64 D3D12_GPU_VIRTUAL_ADDRESS;

// Goes in a barrier's Subresource field to cover all mips and array slices at once instead of one
// index.
#define D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES 0xffffffff
// Four 3-bit source selectors with a marker in bit 12: 0x1000 + (3 << 9) + (2 << 6) + (1 << 3) + 0
// = 0x1688, so red, green, blue and alpha read components 0, 1, 2 and 3. A zeroed field is
// therefore not the default mapping.
#define D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING 0x1688
// The blend and pipeline descriptions below write this limit as a literal 8 in their arrays, so
// the two have to agree.
#define D3D12_SIMULTANEOUS_RENDER_TARGET_COUNT 8
// Texture rows in a buffer start on this boundary: 100 pixels of 4 bytes fill 400 bytes but take
// up 512.
#define D3D12_TEXTURE_DATA_PITCH_ALIGNMENT 256
// Each subresource in a buffer starts on this boundary: if one ends at byte 700, the next begins
// at 1024.
#define D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT 512
// Puts a descriptor range straight after the previous one in its table. It shares its bits with
// the all-subresources constant but belongs to a different field.
#define D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND 0xffffffff
// Applies to the start of a constant block, so an array of 64-byte matrices bound one at a time
// needs a 256-byte step.
#define D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT 256

// Flag enumerations are declared with int as their type, as the platform's compiler treats
// every enumeration, so that complements and combinations of flags are values of the type.
#define DEFINE_ENUM_FLAG_OPERATORS(T)                                                                   \
  inline constexpr T operator|(T a, T b) { return T(((unsigned)a) | ((unsigned)b)); }              \
  inline constexpr T operator&(T a, T b) { return T(((unsigned)a) & ((unsigned)b)); }              \
  inline T& operator|=(T& a, T b) { return a = a | b; }                                           \
  inline constexpr T operator~(T a) { return T(~((unsigned)a)); }

// ---- Enumerations ----
enum D3D12_COMMAND_LIST_TYPE {
  D3D12_COMMAND_LIST_TYPE_DIRECT = 0,
  D3D12_COMMAND_LIST_TYPE_BUNDLE = 1,
  D3D12_COMMAND_LIST_TYPE_COMPUTE = 2,
  D3D12_COMMAND_LIST_TYPE_COPY = 3
};
enum D3D12_COMMAND_QUEUE_PRIORITY { D3D12_COMMAND_QUEUE_PRIORITY_NORMAL = 0, D3D12_COMMAND_QUEUE_PRIORITY_HIGH = 100 };
enum D3D12_COMMAND_QUEUE_FLAGS : int { D3D12_COMMAND_QUEUE_FLAG_NONE = 0, D3D12_COMMAND_QUEUE_FLAG_DISABLE_GPU_TIMEOUT = 1 };
// Without these operators, combining two flags gives an int, which C++ does not turn back into the
// enumeration without a cast. They work through unsigned, so the complement of 0x1 is 0xfffffffe,
// held as -2 in the int base.
DEFINE_ENUM_FLAG_OPERATORS(D3D12_COMMAND_QUEUE_FLAGS)

enum D3D12_DESCRIPTOR_HEAP_TYPE {
  D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV = 0,
  D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER = 1,
  D3D12_DESCRIPTOR_HEAP_TYPE_RTV = 2,
  D3D12_DESCRIPTOR_HEAP_TYPE_DSV = 3,
  // A count rather than a heap type: the types are 0 to 3, so it can size an array indexed by
  // type.
  D3D12_DESCRIPTOR_HEAP_TYPE_NUM_TYPES = 4
};
// Shader visibility is for the CBV_SRV_UAV and SAMPLER heaps; render-target and depth descriptors
// are read through CPU handles.
enum D3D12_DESCRIPTOR_HEAP_FLAGS : int { D3D12_DESCRIPTOR_HEAP_FLAG_NONE = 0, D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE = 1 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_DESCRIPTOR_HEAP_FLAGS)

enum D3D12_HEAP_TYPE {
  D3D12_HEAP_TYPE_DEFAULT = 1,
  // Resources here are written by the CPU and are created in, and stay in, GENERIC_READ.
  D3D12_HEAP_TYPE_UPLOAD = 2,
  // Resources here receive GPU copies for the CPU to read and stay in COPY_DEST.
  D3D12_HEAP_TYPE_READBACK = 3,
  // The one type for which the caller picks the page property and memory pool; the other types
  // want both left UNKNOWN.
  D3D12_HEAP_TYPE_CUSTOM = 4
};
enum D3D12_CPU_PAGE_PROPERTY {
  D3D12_CPU_PAGE_PROPERTY_UNKNOWN = 0,
  D3D12_CPU_PAGE_PROPERTY_NOT_AVAILABLE = 1,
  D3D12_CPU_PAGE_PROPERTY_WRITE_COMBINE = 2,
  D3D12_CPU_PAGE_PROPERTY_WRITE_BACK = 3
};
enum D3D12_MEMORY_POOL { D3D12_MEMORY_POOL_UNKNOWN = 0, D3D12_MEMORY_POOL_L0 = 1, D3D12_MEMORY_POOL_L1 = 2 };
enum D3D12_HEAP_FLAGS : int { D3D12_HEAP_FLAG_NONE = 0 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_HEAP_FLAGS)

enum D3D12_RESOURCE_DIMENSION {
  D3D12_RESOURCE_DIMENSION_UNKNOWN = 0,
  D3D12_RESOURCE_DIMENSION_BUFFER = 1,
  D3D12_RESOURCE_DIMENSION_TEXTURE1D = 2,
  D3D12_RESOURCE_DIMENSION_TEXTURE2D = 3,
  D3D12_RESOURCE_DIMENSION_TEXTURE3D = 4
};
enum D3D12_TEXTURE_LAYOUT {
  D3D12_TEXTURE_LAYOUT_UNKNOWN = 0,
  // The layout buffers must have. Textures normally use UNKNOWN, which leaves the arrangement to
  // the driver.
  D3D12_TEXTURE_LAYOUT_ROW_MAJOR = 1,
  D3D12_TEXTURE_LAYOUT_64KB_UNDEFINED_SWIZZLE = 2,
  D3D12_TEXTURE_LAYOUT_64KB_STANDARD_SWIZZLE = 3
};
enum D3D12_RESOURCE_FLAGS : int {
  D3D12_RESOURCE_FLAG_NONE = 0,
  D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET = 0x1,
  D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL = 0x2,
  D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS = 0x4,
  // Goes together with ALLOW_DEPTH_STENCIL, for a depth buffer that shaders never sample.
  D3D12_RESOURCE_FLAG_DENY_SHADER_RESOURCE = 0x8
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_RESOURCE_FLAGS)

enum D3D12_RESOURCE_STATES : int {
  // States are bits so that read states can be combined; a write state such as RENDER_TARGET or
  // DEPTH_WRITE stands alone. Being 0, COMMON cannot be found with a bit test and has to be
  // compared for equality.
  D3D12_RESOURCE_STATE_COMMON = 0,
  D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER = 0x1,
  D3D12_RESOURCE_STATE_INDEX_BUFFER = 0x2,
  D3D12_RESOURCE_STATE_RENDER_TARGET = 0x4,
  D3D12_RESOURCE_STATE_UNORDERED_ACCESS = 0x8,
  D3D12_RESOURCE_STATE_DEPTH_WRITE = 0x10,
  D3D12_RESOURCE_STATE_DEPTH_READ = 0x20,
  D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE = 0x40,
  D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE = 0x80,
  D3D12_RESOURCE_STATE_STREAM_OUT = 0x100,
  D3D12_RESOURCE_STATE_INDIRECT_ARGUMENT = 0x200,
  D3D12_RESOURCE_STATE_COPY_DEST = 0x400,
  D3D12_RESOURCE_STATE_COPY_SOURCE = 0x800,
  D3D12_RESOURCE_STATE_RESOLVE_DEST = 0x1000,
  D3D12_RESOURCE_STATE_RESOLVE_SOURCE = 0x2000,
  // The union of the read bits 0x1, 0x2, 0x40, 0x80, 0x200 and 0x800, which add up to 0xac3.
  D3D12_RESOURCE_STATE_GENERIC_READ = 0xac3,
  // The pixel and non-pixel shader bits together: 0x40 | 0x80.
  D3D12_RESOURCE_STATE_ALL_SHADER_RESOURCE = 0xc0,
  // The same value as COMMON, so a resource in either state passes a check for the other.
  D3D12_RESOURCE_STATE_PRESENT = 0
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_RESOURCE_STATES)

enum D3D12_RESOURCE_BARRIER_TYPE {
  // The type decides which member of the barrier's union is read.
  D3D12_RESOURCE_BARRIER_TYPE_TRANSITION = 0,
  D3D12_RESOURCE_BARRIER_TYPE_ALIASING = 1,
  D3D12_RESOURCE_BARRIER_TYPE_UAV = 2
};
enum D3D12_RESOURCE_BARRIER_FLAGS : int {
  D3D12_RESOURCE_BARRIER_FLAG_NONE = 0,
  // A split transition is given twice with the same states, first with BEGIN_ONLY and later with
  // END_ONLY, letting the GPU do the change in between.
  D3D12_RESOURCE_BARRIER_FLAG_BEGIN_ONLY = 0x1,
  D3D12_RESOURCE_BARRIER_FLAG_END_ONLY = 0x2
};
DEFINE_ENUM_FLAG_OPERATORS(D3D12_RESOURCE_BARRIER_FLAGS)

enum D3D12_FENCE_FLAGS : int { D3D12_FENCE_FLAG_NONE = 0, D3D12_FENCE_FLAG_SHARED = 0x1 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_FENCE_FLAGS)

enum D3D12_CLEAR_FLAGS : int { D3D12_CLEAR_FLAG_DEPTH = 0x1, D3D12_CLEAR_FLAG_STENCIL = 0x2 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_CLEAR_FLAGS)

enum D3D12_RTV_DIMENSION {
  D3D12_RTV_DIMENSION_UNKNOWN = 0,
  D3D12_RTV_DIMENSION_BUFFER = 1,
  D3D12_RTV_DIMENSION_TEXTURE1D = 2,
  D3D12_RTV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_RTV_DIMENSION_TEXTURE2D = 4,
  D3D12_RTV_DIMENSION_TEXTURE2DARRAY = 5
};
enum D3D12_DSV_DIMENSION {
  // There is no buffer entry here, so the numbers differ from the other view enumerations:
  // TEXTURE2D is 3 for a depth view but 4 for a render-target or shader-resource view. Values must
  // not be carried across.
  D3D12_DSV_DIMENSION_UNKNOWN = 0,
  D3D12_DSV_DIMENSION_TEXTURE1D = 1,
  D3D12_DSV_DIMENSION_TEXTURE1DARRAY = 2,
  D3D12_DSV_DIMENSION_TEXTURE2D = 3,
  D3D12_DSV_DIMENSION_TEXTURE2DARRAY = 4
};
// The read-only flags allow a depth buffer to stay bound for testing while shaders read it.
enum D3D12_DSV_FLAGS : int { D3D12_DSV_FLAG_NONE = 0, D3D12_DSV_FLAG_READ_ONLY_DEPTH = 1, D3D12_DSV_FLAG_READ_ONLY_STENCIL = 2 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_DSV_FLAGS)
enum D3D12_SRV_DIMENSION {
  D3D12_SRV_DIMENSION_UNKNOWN = 0,
  D3D12_SRV_DIMENSION_BUFFER = 1,
  D3D12_SRV_DIMENSION_TEXTURE1D = 2,
  D3D12_SRV_DIMENSION_TEXTURE1DARRAY = 3,
  D3D12_SRV_DIMENSION_TEXTURE2D = 4,
  D3D12_SRV_DIMENSION_TEXTURE2DARRAY = 5
};
// A raw view addresses the buffer by bytes and goes with a typeless 32-bit format.
enum D3D12_BUFFER_SRV_FLAGS { D3D12_BUFFER_SRV_FLAG_NONE = 0, D3D12_BUFFER_SRV_FLAG_RAW = 1 };

enum D3D12_INPUT_CLASSIFICATION {
  D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA = 0,
  D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA = 1
};
enum D3D12_BLEND {
  // Numbering starts at 1, so a zero-filled blend description holds no valid factor or operation;
  // both have to be set where blending is used.
  D3D12_BLEND_ZERO = 1,
  D3D12_BLEND_ONE = 2,
  D3D12_BLEND_SRC_COLOR = 3,
  D3D12_BLEND_INV_SRC_COLOR = 4,
  D3D12_BLEND_SRC_ALPHA = 5,
  D3D12_BLEND_INV_SRC_ALPHA = 6,
  D3D12_BLEND_DEST_ALPHA = 7,
  D3D12_BLEND_INV_DEST_ALPHA = 8,
  D3D12_BLEND_DEST_COLOR = 9,
  D3D12_BLEND_INV_DEST_COLOR = 10,
  D3D12_BLEND_SRC_ALPHA_SAT = 11
};
enum D3D12_BLEND_OP {
  D3D12_BLEND_OP_ADD = 1,
  D3D12_BLEND_OP_SUBTRACT = 2,
  D3D12_BLEND_OP_REV_SUBTRACT = 3,
  D3D12_BLEND_OP_MIN = 4,
  D3D12_BLEND_OP_MAX = 5
};
// Unlike the blend factors, 0 is a real operation here, and the one that leaves the target as it
// was is NOOP, 4.
enum D3D12_LOGIC_OP { D3D12_LOGIC_OP_CLEAR = 0, D3D12_LOGIC_OP_SET = 1, D3D12_LOGIC_OP_COPY = 2, D3D12_LOGIC_OP_NOOP = 4 };
enum D3D12_COLOR_WRITE_ENABLE {
  D3D12_COLOR_WRITE_ENABLE_RED = 1,
  D3D12_COLOR_WRITE_ENABLE_GREEN = 2,
  D3D12_COLOR_WRITE_ENABLE_BLUE = 4,
  D3D12_COLOR_WRITE_ENABLE_ALPHA = 8,
  // The four channel bits together, 1 + 2 + 4 + 8 = 15. A zero mask writes no colour at all.
  D3D12_COLOR_WRITE_ENABLE_ALL = 0xf
};
// Neither fill nor cull mode has a 0 value, so a zero-filled rasterizer description is not a
// usable default.
enum D3D12_FILL_MODE { D3D12_FILL_MODE_WIREFRAME = 2, D3D12_FILL_MODE_SOLID = 3 };
enum D3D12_CULL_MODE { D3D12_CULL_MODE_NONE = 1, D3D12_CULL_MODE_FRONT = 2, D3D12_CULL_MODE_BACK = 3 };
enum D3D12_CONSERVATIVE_RASTERIZATION_MODE {
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_OFF = 0,
  D3D12_CONSERVATIVE_RASTERIZATION_MODE_ON = 1
};
enum D3D12_DEPTH_WRITE_MASK { D3D12_DEPTH_WRITE_MASK_ZERO = 0, D3D12_DEPTH_WRITE_MASK_ALL = 1 };
enum D3D12_COMPARISON_FUNC {
  // Also starts at 1: a depth or stencil function left at zero is not the same as NEVER.
  D3D12_COMPARISON_FUNC_NEVER = 1,
  D3D12_COMPARISON_FUNC_LESS = 2,
  D3D12_COMPARISON_FUNC_EQUAL = 3,
  D3D12_COMPARISON_FUNC_LESS_EQUAL = 4,
  D3D12_COMPARISON_FUNC_GREATER = 5,
  D3D12_COMPARISON_FUNC_NOT_EQUAL = 6,
  D3D12_COMPARISON_FUNC_GREATER_EQUAL = 7,
  D3D12_COMPARISON_FUNC_ALWAYS = 8
};
enum D3D12_STENCIL_OP {
  D3D12_STENCIL_OP_KEEP = 1,
  D3D12_STENCIL_OP_ZERO = 2,
  D3D12_STENCIL_OP_REPLACE = 3,
  D3D12_STENCIL_OP_INCR_SAT = 4,
  D3D12_STENCIL_OP_DECR_SAT = 5,
  D3D12_STENCIL_OP_INVERT = 6,
  D3D12_STENCIL_OP_INCR = 7,
  D3D12_STENCIL_OP_DECR = 8
};
// The cut value has to match the index width, 0xFFFF for 16-bit and 0xFFFFFFFF for 32-bit indices;
// it matters for strips.
enum D3D12_INDEX_BUFFER_STRIP_CUT_VALUE {
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED = 0,
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF = 1,
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFFFFFF = 2
};
// The pipeline fixes just this broad class. The exact topology comes from IASetPrimitiveTopology
// and must belong to the class, such as a triangle list or strip for TRIANGLE.
enum D3D12_PRIMITIVE_TOPOLOGY_TYPE {
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED = 0,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT = 1,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE = 2,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE = 3,
  D3D12_PRIMITIVE_TOPOLOGY_TYPE_PATCH = 4
};
typedef D3D_PRIMITIVE_TOPOLOGY D3D12_PRIMITIVE_TOPOLOGY;
enum D3D12_PIPELINE_STATE_FLAGS : int { D3D12_PIPELINE_STATE_FLAG_NONE = 0 };
DEFINE_ENUM_FLAG_OPERATORS(D3D12_PIPELINE_STATE_FLAGS)
enum D3D12_TEXTURE_COPY_TYPE {
  // Says which union member of D3D12_TEXTURE_COPY_LOCATION holds the address.
  D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX = 0,
  D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT = 1
};

// ---- Structures ----
struct D3D12_COMMAND_QUEUE_DESC {
  D3D12_COMMAND_LIST_TYPE Type;
  // Takes the D3D12_COMMAND_QUEUE_PRIORITY values as a plain INT.
  INT Priority;
  D3D12_COMMAND_QUEUE_FLAGS Flags;
  // One bit per GPU node; 0 serves for a single-GPU system.
  UINT NodeMask;
};
struct D3D12_DESCRIPTOR_HEAP_DESC {
  D3D12_DESCRIPTOR_HEAP_TYPE Type;
  UINT NumDescriptors;
  D3D12_DESCRIPTOR_HEAP_FLAGS Flags;
  UINT NodeMask;
};
// Descriptor n lies at ptr + n * GetDescriptorHandleIncrementSize(type). With an increment of 32,
// descriptor 2 is 64 bytes past the heap start.
struct D3D12_CPU_DESCRIPTOR_HANDLE {
  SIZE_T ptr;
};
// A separate type from the CPU handle, so the compiler rejects one passed for the other even
// though both wrap a 64-bit number.
struct D3D12_GPU_DESCRIPTOR_HANDLE {
  UINT64 ptr;
};
struct D3D12_HEAP_PROPERTIES {
  D3D12_HEAP_TYPE Type;
  D3D12_CPU_PAGE_PROPERTY CPUPageProperty;
  D3D12_MEMORY_POOL MemoryPoolPreference;
  UINT CreationNodeMask;
  UINT VisibleNodeMask;
};
struct DXGI_SAMPLE_DESC {
  // 1 means no multisampling; 0 is not a valid count, so a zero-filled description needs this set.
  UINT Count;
  UINT Quality;
};
// For a buffer, Width is the size in bytes, Height, DepthOrArraySize and MipLevels are 1, and
// Format is UNKNOWN.
struct D3D12_RESOURCE_DESC {
  D3D12_RESOURCE_DIMENSION Dimension;
  // 0 asks for the default alignment. The field needs 8-byte alignment itself, which leaves 4
  // bytes of padding after Dimension.
  UINT64 Alignment;
  UINT64 Width;
  UINT Height;
  // Depth for a 3D texture and the number of slices for others, so one resource cannot have both.
  UINT16 DepthOrArraySize;
  // 0 asks for the full chain: 256 x 256 gives 9 levels, down to 1 x 1.
  UINT16 MipLevels;
  DXGI_FORMAT Format;
  DXGI_SAMPLE_DESC SampleDesc;
  D3D12_TEXTURE_LAYOUT Layout;
  D3D12_RESOURCE_FLAGS Flags;
};
struct D3D12_DEPTH_STENCIL_VALUE {
  FLOAT Depth;
  UINT8 Stencil;
};
struct D3D12_CLEAR_VALUE {
  DXGI_FORMAT Format;
  // Format tells which member applies: Color for colour formats, DepthStencil for depth formats.
  union {
    FLOAT Color[4];
    D3D12_DEPTH_STENCIL_VALUE DepthStencil;
  };
};
// Half-open byte range: End is the first byte not included, and Begin equal to End means nothing.
struct D3D12_RANGE {
  SIZE_T Begin;
  SIZE_T End;
};

// Counted in elements of the view's format, not in bytes.
struct D3D12_BUFFER_RTV {
  UINT64 FirstElement;
  UINT NumElements;
};
struct D3D12_TEX2D_RTV {
  UINT MipSlice;
  UINT PlaneSlice;
};
struct D3D12_TEX2D_ARRAY_RTV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
  UINT PlaneSlice;
};
struct D3D12_RENDER_TARGET_VIEW_DESC {
  // UNKNOWN takes the format of the resource, provided that is a fully typed one.
  DXGI_FORMAT Format;
  D3D12_RTV_DIMENSION ViewDimension;
  // ViewDimension picks the member. Setting Texture2D while naming TEXTURE2DARRAY would have the
  // remaining fields read from whatever the union holds.
  union {
    D3D12_BUFFER_RTV Buffer;
    D3D12_TEX2D_RTV Texture2D;
    D3D12_TEX2D_ARRAY_RTV Texture2DArray;
  };
};

struct D3D12_TEX2D_DSV {
  UINT MipSlice;
};
struct D3D12_TEX2D_ARRAY_DSV {
  UINT MipSlice;
  UINT FirstArraySlice;
  UINT ArraySize;
};
struct D3D12_DEPTH_STENCIL_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_DSV_DIMENSION ViewDimension;
  // This field pushes the union to offset 12, where a render-target view has it at 8.
  D3D12_DSV_FLAGS Flags;
  union {
    D3D12_TEX2D_DSV Texture2D;
    D3D12_TEX2D_ARRAY_DSV Texture2DArray;
  };
};

struct D3D12_BUFFER_SRV {
  UINT64 FirstElement;
  UINT NumElements;
  // Non-zero for structured buffers, whose format is UNKNOWN; 0 for typed and raw views.
  UINT StructureByteStride;
  D3D12_BUFFER_SRV_FLAGS Flags;
};
struct D3D12_TEX2D_SRV {
  UINT MostDetailedMip;
  // Counts from MostDetailedMip, not from mip 0: with 9 levels and MostDetailedMip 2, at most 7
  // remain. All bits set means all that remain.
  UINT MipLevels;
  UINT PlaneSlice;
  // 0.0 leaves all the view's mips open to sampling.
  FLOAT ResourceMinLODClamp;
};
struct D3D12_TEX2D_ARRAY_SRV {
  UINT MostDetailedMip;
  UINT MipLevels;
  UINT FirstArraySlice;
  UINT ArraySize;
  UINT PlaneSlice;
  FLOAT ResourceMinLODClamp;
};
struct D3D12_SHADER_RESOURCE_VIEW_DESC {
  DXGI_FORMAT Format;
  D3D12_SRV_DIMENSION ViewDimension;
  UINT Shader4ComponentMapping;
  // The 64-bit FirstElement aligns this union to 8, so it starts at 16 although the mapping ends
  // at 12.
  union {
    D3D12_BUFFER_SRV Buffer;
    D3D12_TEX2D_SRV Texture2D;
    D3D12_TEX2D_ARRAY_SRV Texture2DArray;
  };
};

struct D3D12_CONSTANT_BUFFER_VIEW_DESC {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  // A multiple of 256, like the address: 300 bytes of constants are given as 512.
  UINT SizeInBytes;
};

struct ID3D12Resource;
struct D3D12_RESOURCE_TRANSITION_BARRIER {
  ID3D12Resource* pResource;
  UINT Subresource;
  // Must be the state the resource is really in at that point of execution; a wrong one makes the
  // transition invalid.
  D3D12_RESOURCE_STATES StateBefore;
  D3D12_RESOURCE_STATES StateAfter;
};
struct D3D12_RESOURCE_ALIASING_BARRIER {
  // Either side may be null, standing for any resource sharing the memory.
  ID3D12Resource* pResourceBefore;
  ID3D12Resource* pResourceAfter;
};
struct D3D12_RESOURCE_UAV_BARRIER {
  // Null makes the barrier wait on all unordered accesses rather than those of one resource.
  ID3D12Resource* pResource;
};
struct D3D12_RESOURCE_BARRIER {
  D3D12_RESOURCE_BARRIER_TYPE Type;
  D3D12_RESOURCE_BARRIER_FLAGS Flags;
  // The pointers inside align the union to 8. Its largest member has 20 bytes, rounded up to 24,
  // hence 32 in all.
  union {
    D3D12_RESOURCE_TRANSITION_BARRIER Transition;
    D3D12_RESOURCE_ALIASING_BARRIER Aliasing;
    D3D12_RESOURCE_UAV_BARRIER UAV;
  };
};

struct D3D12_VIEWPORT {
  FLOAT TopLeftX;
  FLOAT TopLeftY;
  FLOAT Width;
  FLOAT Height;
  FLOAT MinDepth;
  FLOAT MaxDepth;
};
// Edges, not sizes: right and bottom lie just outside, so 0, 0, 1280, 720 covers 1280 x 720
// pixels.
typedef RECT D3D12_RECT;

struct D3D12_VERTEX_BUFFER_VIEW {
  D3D12_GPU_VIRTUAL_ADDRESS BufferLocation;
  // Bytes in the whole view, so 1200 with a stride of 24 holds 50 vertices.
  UINT SizeInBytes;
  UINT StrideInBytes;
};

struct D3D12_INPUT_ELEMENT_DESC {
  LPCSTR SemanticName;
  UINT SemanticIndex;
  DXGI_FORMAT Format;
  UINT InputSlot;
  // Measured from the start of the vertex within its slot: after a three-float position at 0, the
  // next element sits at 12.
  UINT AlignedByteOffset;
  D3D12_INPUT_CLASSIFICATION InputSlotClass;
  // 0 for per-vertex data; for per-instance data, the number of instances drawn before moving to
  // the next element.
  UINT InstanceDataStepRate;
};
struct D3D12_INPUT_LAYOUT_DESC {
  // Refers to the caller's array and strings, which must stay alive at least until the call that
  // reads the description returns.
  const D3D12_INPUT_ELEMENT_DESC* pInputElementDescs;
  UINT NumElements;
};
// A null pointer with length 0 leaves that shader stage out.
struct D3D12_SHADER_BYTECODE {
  const void* pShaderBytecode;
  SIZE_T BytecodeLength;
};
struct D3D12_SO_DECLARATION_ENTRY {
  UINT Stream;
  LPCSTR SemanticName;
  UINT SemanticIndex;
  BYTE StartComponent;
  BYTE ComponentCount;
  BYTE OutputSlot;
};
struct D3D12_STREAM_OUTPUT_DESC {
  const D3D12_SO_DECLARATION_ENTRY* pSODeclaration;
  UINT NumEntries;
  const UINT* pBufferStrides;
  UINT NumStrides;
  UINT RasterizedStream;
};
struct D3D12_RENDER_TARGET_BLEND_DESC {
  // Blending and the logic operation exclude each other on a target, so at most one of the two is
  // TRUE.
  BOOL BlendEnable;
  BOOL LogicOpEnable;
  D3D12_BLEND SrcBlend;
  D3D12_BLEND DestBlend;
  D3D12_BLEND_OP BlendOp;
  D3D12_BLEND SrcBlendAlpha;
  D3D12_BLEND DestBlendAlpha;
  D3D12_BLEND_OP BlendOpAlpha;
  D3D12_LOGIC_OP LogicOp;
  // A single byte, followed by 3 bytes of padding that bring the structure to 40.
  UINT8 RenderTargetWriteMask;
};
struct D3D12_BLEND_DESC {
  BOOL AlphaToCoverageEnable;
  // When FALSE, RenderTarget[0] serves all targets and entries 1 to 7 are ignored.
  BOOL IndependentBlendEnable;
  D3D12_RENDER_TARGET_BLEND_DESC RenderTarget[8];
};
struct D3D12_RASTERIZER_DESC {
  D3D12_FILL_MODE FillMode;
  D3D12_CULL_MODE CullMode;
  // FALSE makes clockwise triangles the front faces, which decides what CullMode removes.
  BOOL FrontCounterClockwise;
  INT DepthBias;
  FLOAT DepthBiasClamp;
  FLOAT SlopeScaledDepthBias;
  BOOL DepthClipEnable;
  BOOL MultisampleEnable;
  BOOL AntialiasedLineEnable;
  UINT ForcedSampleCount;
  D3D12_CONSERVATIVE_RASTERIZATION_MODE ConservativeRaster;
};
struct D3D12_DEPTH_STENCILOP_DESC {
  // Exactly one of the three operations applies to a sample: this one when the stencil test fails,
  // the next when stencil passes but depth fails, the last when both pass.
  D3D12_STENCIL_OP StencilFailOp;
  D3D12_STENCIL_OP StencilDepthFailOp;
  D3D12_STENCIL_OP StencilPassOp;
  D3D12_COMPARISON_FUNC StencilFunc;
};
struct D3D12_DEPTH_STENCIL_DESC {
  BOOL DepthEnable;
  D3D12_DEPTH_WRITE_MASK DepthWriteMask;
  D3D12_COMPARISON_FUNC DepthFunc;
  BOOL StencilEnable;
  // The two byte masks share one 4-byte slot with 2 bytes of padding: 16 + 4 + 2 * 16 = 52.
  UINT8 StencilReadMask;
  UINT8 StencilWriteMask;
  D3D12_DEPTH_STENCILOP_DESC FrontFace;
  D3D12_DEPTH_STENCILOP_DESC BackFace;
};
struct D3D12_CACHED_PIPELINE_STATE {
  const void* pCachedBlob;
  SIZE_T CachedBlobSizeInBytes;
};
struct ID3D12RootSignature;
struct D3D12_GRAPHICS_PIPELINE_STATE_DESC {
  ID3D12RootSignature* pRootSignature;
  D3D12_SHADER_BYTECODE VS;
  D3D12_SHADER_BYTECODE PS;
  D3D12_SHADER_BYTECODE DS;
  D3D12_SHADER_BYTECODE HS;
  D3D12_SHADER_BYTECODE GS;
  D3D12_STREAM_OUTPUT_DESC StreamOutput;
  D3D12_BLEND_DESC BlendState;
  // One bit per sample. A zero-filled description would mask out all samples and draw nothing, so
  // it is usually set to all ones.
  UINT SampleMask;
  D3D12_RASTERIZER_DESC RasterizerState;
  D3D12_DEPTH_STENCIL_DESC DepthStencilState;
  D3D12_INPUT_LAYOUT_DESC InputLayout;
  D3D12_INDEX_BUFFER_STRIP_CUT_VALUE IBStripCutValue;
  D3D12_PRIMITIVE_TOPOLOGY_TYPE PrimitiveTopologyType;
  // Entries of RTVFormats from this index on must be UNKNOWN.
  UINT NumRenderTargets;
  DXGI_FORMAT RTVFormats[8];
  DXGI_FORMAT DSVFormat;
  DXGI_SAMPLE_DESC SampleDesc;
  UINT NodeMask;
  D3D12_CACHED_PIPELINE_STATE CachedPSO;
  D3D12_PIPELINE_STATE_FLAGS Flags;
};

struct D3D12_SUBRESOURCE_FOOTPRINT {
  DXGI_FORMAT Format;
  UINT Width;
  UINT Height;
  UINT Depth;
  // Distance in bytes between row starts, padding included, and so a multiple of 256.
  UINT RowPitch;
};
struct D3D12_PLACED_SUBRESOURCE_FOOTPRINT {
  // A texel is at Offset + y * RowPitch + x * bytes per texel. With Offset 512, RowPitch 512 and
  // 4-byte texels, (3, 2) is at 512 + 1024 + 12 = 1548.
  UINT64 Offset;
  D3D12_SUBRESOURCE_FOOTPRINT Footprint;
};
struct D3D12_TEXTURE_COPY_LOCATION {
  ID3D12Resource* pResource;
  D3D12_TEXTURE_COPY_TYPE Type;
  // PlacedFootprint describes texture data lying in a buffer; SubresourceIndex names a part of a
  // texture, mip + slice * mip count for a single-plane format.
  union {
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT PlacedFootprint;
    UINT SubresourceIndex;
  };
};
// Right, bottom and back are exclusive, so a one-slice 2D box needs front 0 and back 1; equal
// edges make it empty.
struct D3D12_BOX {
  UINT left;
  UINT top;
  UINT front;
  UINT right;
  UINT bottom;
  UINT back;
};

// ---- Layout checks (platform's 64-bit ABI) ----
static_assert(sizeof(D3D12_COMMAND_QUEUE_DESC) == 16 && offsetof(D3D12_COMMAND_QUEUE_DESC, Flags) == 8, "queue desc");
static_assert(sizeof(D3D12_DESCRIPTOR_HEAP_DESC) == 16 && offsetof(D3D12_DESCRIPTOR_HEAP_DESC, NumDescriptors) == 4 &&
                  offsetof(D3D12_DESCRIPTOR_HEAP_DESC, NodeMask) == 12, "heap desc");
static_assert(sizeof(D3D12_HEAP_PROPERTIES) == 20 && offsetof(D3D12_HEAP_PROPERTIES, CreationNodeMask) == 12 &&
                  offsetof(D3D12_HEAP_PROPERTIES, VisibleNodeMask) == 16, "heap properties");
// The two 16-bit fields share one 4-byte slot at 28 and 30; widening either would shift Format and
// all that follows.
static_assert(sizeof(D3D12_RESOURCE_DESC) == 56 && offsetof(D3D12_RESOURCE_DESC, Alignment) == 8 &&
                  offsetof(D3D12_RESOURCE_DESC, Width) == 16 && offsetof(D3D12_RESOURCE_DESC, Height) == 24 &&
                  offsetof(D3D12_RESOURCE_DESC, DepthOrArraySize) == 28 && offsetof(D3D12_RESOURCE_DESC, MipLevels) == 30 &&
                  offsetof(D3D12_RESOURCE_DESC, Format) == 32 && offsetof(D3D12_RESOURCE_DESC, SampleDesc) == 36 &&
                  offsetof(D3D12_RESOURCE_DESC, Layout) == 44 && offsetof(D3D12_RESOURCE_DESC, Flags) == 48,
              "resource desc");
static_assert(sizeof(D3D12_RENDER_TARGET_VIEW_DESC) == 24 && offsetof(D3D12_RENDER_TARGET_VIEW_DESC, Texture2D) == 8, "rtv desc");
static_assert(sizeof(D3D12_DEPTH_STENCIL_VIEW_DESC) == 24 && offsetof(D3D12_DEPTH_STENCIL_VIEW_DESC, Flags) == 8 &&
                  offsetof(D3D12_DEPTH_STENCIL_VIEW_DESC, Texture2D) == 12, "dsv desc");
// The 24-byte union at 16 gives 40. The clamp is at 28 because three 4-byte fields come before it
// in Texture2D.
static_assert(sizeof(D3D12_SHADER_RESOURCE_VIEW_DESC) == 40 &&
                  offsetof(D3D12_SHADER_RESOURCE_VIEW_DESC, Shader4ComponentMapping) == 8 &&
                  offsetof(D3D12_SHADER_RESOURCE_VIEW_DESC, Texture2D) == 16 &&
                  offsetof(D3D12_SHADER_RESOURCE_VIEW_DESC, Texture2D.ResourceMinLODClamp) == 28,
              "srv desc");
static_assert(sizeof(D3D12_CONSTANT_BUFFER_VIEW_DESC) == 16 && offsetof(D3D12_CONSTANT_BUFFER_VIEW_DESC, SizeInBytes) == 8, "cbv desc");
static_assert(sizeof(D3D12_RESOURCE_BARRIER) == 32 && offsetof(D3D12_RESOURCE_BARRIER, Transition.pResource) == 8 &&
                  offsetof(D3D12_RESOURCE_BARRIER, Transition.Subresource) == 16 &&
                  offsetof(D3D12_RESOURCE_BARRIER, Transition.StateBefore) == 20 &&
                  offsetof(D3D12_RESOURCE_BARRIER, Transition.StateAfter) == 24,
              "barrier");
static_assert(sizeof(D3D12_VIEWPORT) == 24 && offsetof(D3D12_VIEWPORT, MaxDepth) == 20, "viewport");
static_assert(sizeof(D3D12_RECT) == 16 && offsetof(D3D12_RECT, bottom) == 12, "rect");
static_assert(sizeof(D3D12_VERTEX_BUFFER_VIEW) == 16 && offsetof(D3D12_VERTEX_BUFFER_VIEW, SizeInBytes) == 8 &&
                  offsetof(D3D12_VERTEX_BUFFER_VIEW, StrideInBytes) == 12, "vertex buffer view");
// The 8-byte name pointer is followed by six 4-byte fields: 8 + 24 = 32.
static_assert(sizeof(D3D12_INPUT_ELEMENT_DESC) == 32 && offsetof(D3D12_INPUT_ELEMENT_DESC, SemanticIndex) == 8 &&
                  offsetof(D3D12_INPUT_ELEMENT_DESC, Format) == 12 && offsetof(D3D12_INPUT_ELEMENT_DESC, InputSlot) == 16 &&
                  offsetof(D3D12_INPUT_ELEMENT_DESC, AlignedByteOffset) == 20 &&
                  offsetof(D3D12_INPUT_ELEMENT_DESC, InputSlotClass) == 24 &&
                  offsetof(D3D12_INPUT_ELEMENT_DESC, InstanceDataStepRate) == 28,
              "input element");
// Two 4-byte switches and eight 40-byte targets: 8 + 320 = 328.
static_assert(sizeof(D3D12_RENDER_TARGET_BLEND_DESC) == 40 && sizeof(D3D12_BLEND_DESC) == 328, "blend desc");
static_assert(sizeof(D3D12_RASTERIZER_DESC) == 44 && sizeof(D3D12_DEPTH_STENCIL_DESC) == 52, "raster/depth desc");
// Expands to a bare comparison, which can be chained because == binds tighter than &&.
#define TESSAROK_PSO_OFFSET(f, o) offsetof(D3D12_GRAPHICS_PIPELINE_STATE_DESC, f) == o
// Offsets follow from the member sizes: five 16-byte shaders from 8 reach 88, stream output's 32
// reach 120 and blend's 328 reach 448. Depth-stencil ends at 548 and is padded to 552 for the
// pointer in InputLayout; NodeMask likewise ends at 628 and CachedPSO starts at 632. Changing a
// nested structure moves all later offsets.
static_assert(sizeof(D3D12_GRAPHICS_PIPELINE_STATE_DESC) == 656 && TESSAROK_PSO_OFFSET(VS, 8) &&
                  TESSAROK_PSO_OFFSET(PS, 24) && TESSAROK_PSO_OFFSET(DS, 40) && TESSAROK_PSO_OFFSET(HS, 56) &&
                  TESSAROK_PSO_OFFSET(GS, 72) && TESSAROK_PSO_OFFSET(StreamOutput, 88) &&
                  TESSAROK_PSO_OFFSET(BlendState, 120) && TESSAROK_PSO_OFFSET(SampleMask, 448) &&
                  TESSAROK_PSO_OFFSET(RasterizerState, 452) && TESSAROK_PSO_OFFSET(DepthStencilState, 496) &&
                  TESSAROK_PSO_OFFSET(InputLayout, 552) && TESSAROK_PSO_OFFSET(IBStripCutValue, 568) &&
                  TESSAROK_PSO_OFFSET(PrimitiveTopologyType, 572) && TESSAROK_PSO_OFFSET(NumRenderTargets, 576) &&
                  TESSAROK_PSO_OFFSET(RTVFormats, 580) && TESSAROK_PSO_OFFSET(DSVFormat, 612) &&
                  TESSAROK_PSO_OFFSET(SampleDesc, 616) && TESSAROK_PSO_OFFSET(NodeMask, 624) &&
                  TESSAROK_PSO_OFFSET(CachedPSO, 632) && TESSAROK_PSO_OFFSET(Flags, 648),
              "graphics pipeline state desc");
#undef TESSAROK_PSO_OFFSET

// ---- Interface IDs (the stand-in's own values) ----
DEFINE_GUID(IID_ID3D12Object, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x01);
// The identifiers differ in their last byte alone, 0x01 to 0x0d. A new interface needs an unused
// value, since QueryInterface can tell interfaces apart by nothing else.
DEFINE_GUID(IID_ID3D12DeviceChild, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x02);
DEFINE_GUID(IID_ID3D12Pageable, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x03);
DEFINE_GUID(IID_ID3D12Device, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x04);
DEFINE_GUID(IID_ID3D12CommandQueue, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x05);
DEFINE_GUID(IID_ID3D12CommandAllocator, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x06);
DEFINE_GUID(IID_ID3D12CommandList, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x07);
DEFINE_GUID(IID_ID3D12GraphicsCommandList, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x08);
DEFINE_GUID(IID_ID3D12Fence, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x09);
DEFINE_GUID(IID_ID3D12DescriptorHeap, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x0a);
DEFINE_GUID(IID_ID3D12Resource, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x0b);
DEFINE_GUID(IID_ID3D12RootSignature, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x0c);
DEFINE_GUID(IID_ID3D12PipelineState, 0x5d1e0a01, 0x3c2b, 0x4d6e, 0x8f, 0x11, 0x20, 0x7a, 0x94, 0xc3, 0x00, 0x0d);

// ---- Interfaces ----
struct ID3D12Object : public IUnknown {};
struct ID3D12Device;
// The device comes back through a COM out pointer, so the caller has a reference to release.
struct ID3D12DeviceChild : public ID3D12Object {
  virtual HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) = 0;
};
// Adds no methods; it keeps the inheritance chain so that derived pointers convert to it.
struct ID3D12Pageable : public ID3D12DeviceChild {};

struct ID3D12RootSignature : public ID3D12DeviceChild {};
struct ID3D12PipelineState : public ID3D12Pageable {};

// Virtual methods take their slots in declaration order, so callers and implementations must be
// compiled against the same declaration; inserting or reordering methods changes which one a call
// reaches.
struct ID3D12Resource : public ID3D12Pageable {
  // A null readRange says the CPU may read everything; an empty range says it will only write.
  virtual HRESULT STDMETHODCALLTYPE Map(UINT subresource, const D3D12_RANGE* readRange, void** data) = 0;
  // A null writtenRange means that anything may have been written, an empty one that nothing was.
  virtual void STDMETHODCALLTYPE Unmap(UINT subresource, const D3D12_RANGE* writtenRange) = 0;
  virtual D3D12_RESOURCE_DESC STDMETHODCALLTYPE GetDesc() = 0;
  virtual D3D12_GPU_VIRTUAL_ADDRESS STDMETHODCALLTYPE GetGPUVirtualAddress() = 0;
};

struct ID3D12DescriptorHeap : public ID3D12Pageable {
  virtual D3D12_DESCRIPTOR_HEAP_DESC STDMETHODCALLTYPE GetDesc() = 0;
  virtual D3D12_CPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetCPUDescriptorHandleForHeapStart() = 0;
  // Meaningful for heaps created SHADER_VISIBLE, since the GPU cannot reach the others.
  virtual D3D12_GPU_DESCRIPTOR_HANDLE STDMETHODCALLTYPE GetGPUDescriptorHandleForHeapStart() = 0;
};

struct ID3D12CommandAllocator : public ID3D12Pageable {
  // Reclaims the memory behind recorded commands, so the GPU must have finished all lists recorded
  // from it; a fence value tells when.
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
};

struct ID3D12Fence : public ID3D12Pageable {
  virtual UINT64 STDMETHODCALLTYPE GetCompletedValue() = 0;
  // The event is set once the fence reaches value, at once if it already has. This is how a CPU
  // thread sleeps until the GPU catches up.
  virtual HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value, HANDLE event) = 0;
  // Sets the value from the CPU straight away, whereas the queue's Signal takes effect when the
  // GPU gets there.
  virtual HRESULT STDMETHODCALLTYPE Signal(UINT64 value) = 0;
};

struct ID3D12CommandList : public ID3D12DeviceChild {
  virtual D3D12_COMMAND_LIST_TYPE STDMETHODCALLTYPE GetType() = 0;
};

struct ID3D12GraphicsCommandList : public ID3D12CommandList {
  // Needed before submission. The recording methods return void, so mistakes made while recording
  // come out in this result.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  // The list itself can be reset right after submission; the allocator passed in is what must no
  // longer be in use by the GPU.
  virtual HRESULT STDMETHODCALLTYPE Reset(ID3D12CommandAllocator* allocator, ID3D12PipelineState* initialState) = 0;
  virtual void STDMETHODCALLTYPE DrawInstanced(UINT vertexCountPerInstance, UINT instanceCount, UINT startVertex,
                                               UINT startInstance) = 0;
  virtual void STDMETHODCALLTYPE CopyBufferRegion(ID3D12Resource* dst, UINT64 dstOffset, ID3D12Resource* src,
                                                  UINT64 srcOffset, UINT64 numBytes) = 0;
  // The dst coordinates place the copy's corner inside the destination; a null srcBox copies the
  // whole source subresource.
  virtual void STDMETHODCALLTYPE CopyTextureRegion(const D3D12_TEXTURE_COPY_LOCATION* dst, UINT dstX, UINT dstY,
                                                   UINT dstZ, const D3D12_TEXTURE_COPY_LOCATION* src,
                                                   const D3D12_BOX* srcBox) = 0;
  virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D12_PRIMITIVE_TOPOLOGY topology) = 0;
  virtual void STDMETHODCALLTYPE RSSetViewports(UINT count, const D3D12_VIEWPORT* viewports) = 0;
  virtual void STDMETHODCALLTYPE RSSetScissorRects(UINT count, const D3D12_RECT* rects) = 0;
  virtual void STDMETHODCALLTYPE SetPipelineState(ID3D12PipelineState* state) = 0;
  virtual void STDMETHODCALLTYPE ResourceBarrier(UINT count, const D3D12_RESOURCE_BARRIER* barriers) = 0;
  // Replaces the heaps set before, so a CBV_SRV_UAV heap and a sampler heap used together go in
  // one call. Descriptor tables must point into the heaps currently set.
  virtual void STDMETHODCALLTYPE SetDescriptorHeaps(UINT count, ID3D12DescriptorHeap* const* heaps) = 0;
  // Changing the signature makes earlier root arguments stale, so this comes before the root
  // setters below.
  virtual void STDMETHODCALLTYPE SetGraphicsRootSignature(ID3D12RootSignature* rootSignature) = 0;
  virtual void STDMETHODCALLTYPE SetGraphicsRootDescriptorTable(UINT rootParameterIndex,
                                                                D3D12_GPU_DESCRIPTOR_HANDLE baseDescriptor) = 0;
  // Both count and destOffset are in 32-bit values: a 4 x 4 float matrix is 16, and data placed
  // after it has destOffset 16.
  virtual void STDMETHODCALLTYPE SetGraphicsRoot32BitConstants(UINT rootParameterIndex, UINT count, const void* data,
                                                               UINT destOffset) = 0;
  virtual void STDMETHODCALLTYPE SetGraphicsRootConstantBufferView(UINT rootParameterIndex,
                                                                   D3D12_GPU_VIRTUAL_ADDRESS location) = 0;
  virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT startSlot, UINT count,
                                                    const D3D12_VERTEX_BUFFER_VIEW* views) = 0;
  // With the flag TRUE, rtvs points to one handle and the rest follow it in the heap; with FALSE
  // it is an array of count handles. A null dsv binds no depth buffer.
  virtual void STDMETHODCALLTYPE OMSetRenderTargets(UINT count, const D3D12_CPU_DESCRIPTOR_HANDLE* rtvs,
                                                    BOOL singleHandleToDescriptorRange,
                                                    const D3D12_CPU_DESCRIPTOR_HANDLE* dsv) = 0;
  // The flags choose which of depth and stencil is cleared. With numRects 0 the whole view is
  // cleared.
  virtual void STDMETHODCALLTYPE ClearDepthStencilView(D3D12_CPU_DESCRIPTOR_HANDLE dsv, D3D12_CLEAR_FLAGS flags,
                                                       FLOAT depth, UINT8 stencil, UINT numRects,
                                                       const D3D12_RECT* rects) = 0;
  virtual void STDMETHODCALLTYPE ClearRenderTargetView(D3D12_CPU_DESCRIPTOR_HANDLE rtv, const FLOAT color[4],
                                                       UINT numRects, const D3D12_RECT* rects) = 0;
};

struct ID3D12CommandQueue : public ID3D12Pageable {
  // Lists must be closed. The array holds base pointers, so an array of graphics-list pointers
  // cannot be passed without converting its elements.
  virtual void STDMETHODCALLTYPE ExecuteCommandLists(UINT count, ID3D12CommandList* const* lists) = 0;
  // The fence takes the value after the work submitted earlier on this queue is done, which makes
  // it a marker for the end of a frame.
  virtual HRESULT STDMETHODCALLTYPE Signal(ID3D12Fence* fence, UINT64 value) = 0;
  // Holds back later work on this queue until the fence reaches value; the calling thread does not
  // block.
  virtual HRESULT STDMETHODCALLTYPE Wait(ID3D12Fence* fence, UINT64 value) = 0;
  virtual D3D12_COMMAND_QUEUE_DESC STDMETHODCALLTYPE GetDesc() = 0;
};

struct ID3D12Device : public ID3D12Object {
  virtual HRESULT STDMETHODCALLTYPE CreateCommandQueue(const D3D12_COMMAND_QUEUE_DESC* desc, REFIID riid,
                                                       void** queue) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE type, REFIID riid,
                                                           void** allocator) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateGraphicsPipelineState(const D3D12_GRAPHICS_PIPELINE_STATE_DESC* desc,
                                                                REFIID riid, void** state) = 0;
  // The new list is already open for recording, so it needs Close before its first Reset.
  virtual HRESULT STDMETHODCALLTYPE CreateCommandList(UINT nodeMask, D3D12_COMMAND_LIST_TYPE type,
                                                      ID3D12CommandAllocator* allocator,
                                                      ID3D12PipelineState* initialState, REFIID riid,
                                                      void** list) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateDescriptorHeap(const D3D12_DESCRIPTOR_HEAP_DESC* desc, REFIID riid,
                                                         void** heap) = 0;
  // The step differs between devices and heap types, so handle arithmetic must use this result and
  // not a fixed number.
  virtual UINT STDMETHODCALLTYPE GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE type) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRootSignature(UINT nodeMask, const void* blob, SIZE_T blobLength,
                                                        REFIID riid, void** rootSignature) = 0;
  virtual void STDMETHODCALLTYPE CreateConstantBufferView(const D3D12_CONSTANT_BUFFER_VIEW_DESC* desc,
                                                          D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  // A null desc takes the view from the resource itself. A null resource with a desc makes a null
  // descriptor, and then desc must give the dimension.
  virtual void STDMETHODCALLTYPE CreateShaderResourceView(ID3D12Resource* resource,
                                                          const D3D12_SHADER_RESOURCE_VIEW_DESC* desc,
                                                          D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void STDMETHODCALLTYPE CreateRenderTargetView(ID3D12Resource* resource,
                                                        const D3D12_RENDER_TARGET_VIEW_DESC* desc,
                                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  virtual void STDMETHODCALLTYPE CreateDepthStencilView(ID3D12Resource* resource,
                                                        const D3D12_DEPTH_STENCIL_VIEW_DESC* desc,
                                                        D3D12_CPU_DESCRIPTOR_HANDLE dest) = 0;
  // Creates the resource with a heap of its own. The clear value is for render targets and depth
  // buffers and is null otherwise; riid must match the type the caller reads from resource.
  virtual HRESULT STDMETHODCALLTYPE CreateCommittedResource(const D3D12_HEAP_PROPERTIES* heapProperties,
                                                            D3D12_HEAP_FLAGS heapFlags,
                                                            const D3D12_RESOURCE_DESC* desc,
                                                            D3D12_RESOURCE_STATES initialState,
                                                            const D3D12_CLEAR_VALUE* optimizedClearValue,
                                                            REFIID riid, void** resource) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateFence(UINT64 initialValue, D3D12_FENCE_FLAGS flags, REFIID riid,
                                                void** fence) = 0;
  // The output arrays have numSubresources entries and may be null where not wanted. For 100 x 50
  // texels of 4 bytes, rowSizeInBytes is 400, RowPitch 512 and totalBytes 49 * 512 + 400 = 25488,
  // as the last row is not padded.
  virtual void STDMETHODCALLTYPE GetCopyableFootprints(const D3D12_RESOURCE_DESC* desc, UINT firstSubresource,
                                                       UINT numSubresources, UINT64 baseOffset,
                                                       D3D12_PLACED_SUBRESOURCE_FOOTPRINT* layouts, UINT* numRows,
                                                       UINT64* rowSizeInBytes, UINT64* totalBytes) = 0;
};

// C linkage keeps the exported name free of C++ mangling. A null adapter asks for the default one.
extern "C" HRESULT WINAPI D3D12CreateDevice(IUnknown* adapter, D3D_FEATURE_LEVEL minimumFeatureLevel, REFIID riid,
                                            void** device);
