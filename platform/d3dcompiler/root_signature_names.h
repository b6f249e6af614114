// The named values of the root-signature language and their numeric values on the
// platform (D3D12_FILTER, D3D12_TEXTURE_ADDRESS_MODE, D3D12_COMPARISON_FUNC, ...).
// Names compare without regard to case, as the platform's compiler reads them.
#pragma once

#include <cstdint>
#include <string>

namespace standin::d3dcompiler {

struct NamedValue {
  const char* name;
  uint32_t value;
};

struct NameTable {
  const NamedValue* entries;
  size_t count;
  const char* what;  // for messages: "a filter", "a texture address mode", ...
};

extern const NameTable kRootFlagNames;
extern const NameTable kRootDescriptorFlagNames;
extern const NameTable kRangeFlagNames;
extern const NameTable kVisibilityNames;
extern const NameTable kFilterNames;
extern const NameTable kAddressModeNames;
extern const NameTable kComparisonNames;
extern const NameTable kBorderColorNames;

bool LookupName(const NameTable& table, const std::string& name, uint32_t* value);
bool EqualsIgnoringCase(const std::string& a, const char* b);

constexpr uint32_t kRangeFlagDescriptorsVolatile = 0x1;
constexpr uint32_t kRangeFlagDataVolatile = 0x2;
constexpr uint32_t kRangeFlagDataStaticWhileSetAtExecute = 0x4;
constexpr uint32_t kRangeFlagDataStatic = 0x8;
constexpr uint32_t kRangeDataFlags =
    kRangeFlagDataVolatile | kRangeFlagDataStaticWhileSetAtExecute | kRangeFlagDataStatic;

}  // namespace standin::d3dcompiler
