/*
 * Maps the spelled-out constants of the root-signature language to their numbers. Each group of
 * names has its own constant array, and Table wraps that array into an exported NameTable with its
 * length and a phrase for error messages. The parser chooses the table that suits the argument it
 * is reading and hands it to LookupName, which scans from the front without regard to case. A name
 * is therefore accepted only where its table is consulted: DATA_STATIC is known for descriptors
 * but not for RootFlags.
 */
#include "root_signature_names.h"

#include <strings.h>

namespace standin::d3dcompiler {
namespace {

// One bit per entry, so that FlagsValue can OR several names: ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
// DENY_PIXEL_SHADER_ROOT_ACCESS gives 0x1 | 0x20 = 0x21.
constexpr NamedValue kRootFlags[] = {
    {"ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT", 0x1},
    {"DENY_VERTEX_SHADER_ROOT_ACCESS", 0x2},
    {"DENY_HULL_SHADER_ROOT_ACCESS", 0x4},
    {"DENY_DOMAIN_SHADER_ROOT_ACCESS", 0x8},
    {"DENY_GEOMETRY_SHADER_ROOT_ACCESS", 0x10},
    {"DENY_PIXEL_SHADER_ROOT_ACCESS", 0x20},
    {"ALLOW_STREAM_OUTPUT", 0x40},
};

// Single bits again, which lets the parser notice two of them at once with flags & (flags - 1).
// DESCRIPTORS_VOLATILE is absent, so a root CBV, SRV or UAV refuses it.
constexpr NamedValue kRootDescriptorFlags[] = {
    {"DATA_VOLATILE", 0x2},
    {"DATA_STATIC_WHILE_SET_AT_EXECUTE", 0x4},
    {"DATA_STATIC", 0x8},
};

// Four entries use the header's constants because CheckRangeFlags tests the same bits. 0x10000
// lies outside kRangeDataFlags and so does not count as a DATA_* flag.
constexpr NamedValue kRangeFlags[] = {
    {"DESCRIPTORS_VOLATILE", kRangeFlagDescriptorsVolatile},
    {"DATA_VOLATILE", kRangeFlagDataVolatile},
    {"DATA_STATIC_WHILE_SET_AT_EXECUTE", kRangeFlagDataStaticWhileSetAtExecute},
    {"DATA_STATIC", kRangeFlagDataStatic},
    {"DESCRIPTORS_STATIC_KEEPING_BUFFER_BOUNDS_CHECKS", 0x10000},
};

// The parser casts these numbers straight to ShaderVisibility, so they have to agree with the
// values of that enum.
constexpr NamedValue kVisibilities[] = {
    {"SHADER_VISIBILITY_ALL", 0},    {"SHADER_VISIBILITY_VERTEX", 1},   {"SHADER_VISIBILITY_HULL", 2},
    {"SHADER_VISIBILITY_DOMAIN", 3}, {"SHADER_VISIBILITY_GEOMETRY", 4}, {"SHADER_VISIBILITY_PIXEL", 5},
};

// D3D12_FILTER: bit 0 mip linear, bit 2 mag linear, bit 4 min linear, 0x55 anisotropic,
// and the reduction (comparison, minimum, maximum) in bits 7 and 8.
constexpr NamedValue kFilters[] = {
    {"FILTER_MIN_MAG_MIP_POINT", 0x00},
    {"FILTER_MIN_MAG_POINT_MIP_LINEAR", 0x01},
    {"FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT", 0x04},
    {"FILTER_MIN_POINT_MAG_MIP_LINEAR", 0x05},
    {"FILTER_MIN_LINEAR_MAG_MIP_POINT", 0x10},
    {"FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x11},
    {"FILTER_MIN_MAG_LINEAR_MIP_POINT", 0x14},
    {"FILTER_MIN_MAG_MIP_LINEAR", 0x15},
    {"FILTER_ANISOTROPIC", 0x55},
    {"FILTER_COMPARISON_MIN_MAG_MIP_POINT", 0x80},
    {"FILTER_COMPARISON_MIN_MAG_POINT_MIP_LINEAR", 0x81},
    {"FILTER_COMPARISON_MIN_POINT_MAG_LINEAR_MIP_POINT", 0x84},
    {"FILTER_COMPARISON_MIN_POINT_MAG_MIP_LINEAR", 0x85},
    {"FILTER_COMPARISON_MIN_LINEAR_MAG_MIP_POINT", 0x90},
    {"FILTER_COMPARISON_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x91},
    {"FILTER_COMPARISON_MIN_MAG_LINEAR_MIP_POINT", 0x94},
    {"FILTER_COMPARISON_MIN_MAG_MIP_LINEAR", 0x95},
    {"FILTER_COMPARISON_ANISOTROPIC", 0xd5},
    {"FILTER_MINIMUM_MIN_MAG_MIP_POINT", 0x100},
    {"FILTER_MINIMUM_MIN_MAG_POINT_MIP_LINEAR", 0x101},
    {"FILTER_MINIMUM_MIN_POINT_MAG_LINEAR_MIP_POINT", 0x104},
    {"FILTER_MINIMUM_MIN_POINT_MAG_MIP_LINEAR", 0x105},
    {"FILTER_MINIMUM_MIN_LINEAR_MAG_MIP_POINT", 0x110},
    {"FILTER_MINIMUM_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x111},
    {"FILTER_MINIMUM_MIN_MAG_LINEAR_MIP_POINT", 0x114},
    {"FILTER_MINIMUM_MIN_MAG_MIP_LINEAR", 0x115},
    {"FILTER_MINIMUM_ANISOTROPIC", 0x155},
    {"FILTER_MAXIMUM_MIN_MAG_MIP_POINT", 0x180},
    {"FILTER_MAXIMUM_MIN_MAG_POINT_MIP_LINEAR", 0x181},
    {"FILTER_MAXIMUM_MIN_POINT_MAG_LINEAR_MIP_POINT", 0x184},
    {"FILTER_MAXIMUM_MIN_POINT_MAG_MIP_LINEAR", 0x185},
    {"FILTER_MAXIMUM_MIN_LINEAR_MAG_MIP_POINT", 0x190},
    {"FILTER_MAXIMUM_MIN_LINEAR_MAG_POINT_MIP_LINEAR", 0x191},
    {"FILTER_MAXIMUM_MIN_MAG_LINEAR_MIP_POINT", 0x194},
    {"FILTER_MAXIMUM_MIN_MAG_MIP_LINEAR", 0x195},
    {"FILTER_MAXIMUM_ANISOTROPIC", 0x1d5},
};

// Numbering starts at 1, so no name here yields 0.
constexpr NamedValue kAddressModes[] = {
    {"TEXTURE_ADDRESS_WRAP", 1},   {"TEXTURE_ADDRESS_MIRROR", 2},      {"TEXTURE_ADDRESS_CLAMP", 3},
    {"TEXTURE_ADDRESS_BORDER", 4}, {"TEXTURE_ADDRESS_MIRROR_ONCE", 5},
};

constexpr NamedValue kComparisons[] = {
    {"COMPARISON_NEVER", 1},         {"COMPARISON_LESS", 2},    {"COMPARISON_EQUAL", 3},
    {"COMPARISON_LESS_EQUAL", 4},    {"COMPARISON_GREATER", 5}, {"COMPARISON_NOT_EQUAL", 6},
    {"COMPARISON_GREATER_EQUAL", 7}, {"COMPARISON_ALWAYS", 8},
};

constexpr NamedValue kBorderColors[] = {
    {"STATIC_BORDER_COLOR_TRANSPARENT_BLACK", 0},
    {"STATIC_BORDER_COLOR_OPAQUE_BLACK", 1},
    {"STATIC_BORDER_COLOR_OPAQUE_WHITE", 2},
};

// N is deduced from the array, so the count follows when an entry is added or removed. The result
// keeps a pointer to the array, which must outlive it; the arrays above have static storage.
template <size_t N>
constexpr NameTable Table(const NamedValue (&entries)[N], const char* what) {
  return {entries, N, what};
}

}  // namespace

// The extern declarations in the header give these constants external linkage. The phrases carry
// their article because messages are built as "'X' is not " followed by the phrase.
const NameTable kRootFlagNames = Table(kRootFlags, "a root signature flag");
const NameTable kRootDescriptorFlagNames = Table(kRootDescriptorFlags, "a root descriptor flag");
const NameTable kRangeFlagNames = Table(kRangeFlags, "a descriptor range flag");
const NameTable kVisibilityNames = Table(kVisibilities, "a shader visibility");
const NameTable kFilterNames = Table(kFilters, "a filter");
const NameTable kAddressModeNames = Table(kAddressModes, "a texture address mode");
const NameTable kComparisonNames = Table(kComparisons, "a comparison function");
const NameTable kBorderColorNames = Table(kBorderColors, "a static border color");

// Compares whole strings: a prefix such as FILTER_MIN does not match a longer name.
bool EqualsIgnoringCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The first match wins. Without a match *value keeps what it held, so callers must test the result
// before using it.
bool LookupName(const NameTable& table, const std::string& name, uint32_t* value) {
  for (size_t i = 0; i < table.count; i++) {
    if (EqualsIgnoringCase(name, table.entries[i].name)) {
      *value = table.entries[i].value;
      return true;
    }
  }
  return false;
}

}  // namespace standin::d3dcompiler
