/*
 * Checks a parsed root signature against the rules that reach across declarations: total cost, the
 * make-up of descriptor tables and clashes between registers. ValidateRootSignature runs the
 * checks in that order and stops at the first failure, so one error is reported. For the last
 * check CollectSpans flattens parameters, table ranges and static samplers into RegisterSpans,
 * which CheckOverlaps compares in pairs. The RootSignatureSource runs parallel to the description
 * and supplies the token for each message.
 */
#include "root_signature_validation.h"

#include <common/register_binding.h>

#include <algorithm>
#include <string>

namespace standin::d3dcompiler {
namespace {

// D3D12's limit on the size of a root signature, in DWORDs.
constexpr uint32_t kMaxRootSignatureCost = 64;

// The registers one declaration binds: [first, last] of one class in one space.
struct RegisterSpan {
  RegisterClass registerClass;
  uint32_t space;
  ShaderVisibility visibility;
  // Both ends are inclusive, so a span can reach register 0xffffffff without its end overflowing.
  uint32_t first;
  uint32_t last;
  SignatureToken where;
};

// The letters stand in the order of RegisterClass's values; reordering that enum would make
// messages name the wrong registers.
char ClassLetter(RegisterClass registerClass) { return "btus"[static_cast<uint32_t>(registerClass)]; }

RegisterClass ClassOf(RangeType type) {
  switch (type) {
    case RangeType::Srv: return RegisterClass::Srv;
    case RangeType::Uav: return RegisterClass::Uav;
    case RangeType::Cbv: return RegisterClass::Cbv;
    default: return RegisterClass::Sampler;
  }
}

// Root constants live in b registers like a CBV, so both take the default. Tables do not come
// here, since CollectSpans classifies their ranges instead.
RegisterClass ClassOf(RootParameterType type) {
  switch (type) {
    case RootParameterType::Srv: return RegisterClass::Srv;
    case RootParameterType::Uav: return RegisterClass::Uav;
    default: return RegisterClass::Cbv;
  }
}

// Returns false so that a check can fill the error and leave in one statement.
bool Fail(RootSignatureError* error, const SignatureToken& where, std::string message) {
  *error = {where.offset, where.text, std::move(message)};
  return false;
}

// t5 with 3 descriptors ends at 5 + 3 - 1 = 7. The sum is made in 64 bits so that it cannot wrap,
// and count must be at least 1, which DescriptorCount ensures.
uint32_t LastRegister(uint32_t first, uint32_t count) {
  if (count == kUnboundedDescriptors) return 0xffffffffu;
  uint64_t last = uint64_t{first} + count - 1;
  return last > 0xffffffffu ? 0xffffffffu : static_cast<uint32_t>(last);
}

// One descriptor at register 0xffffffff still fits; two do not. An unbounded range is exempt
// because it has no fixed count.
bool RangeOverflows(const DescriptorRange& range) {
  return range.numDescriptors != kUnboundedDescriptors &&
         uint64_t{range.baseRegister} + range.numDescriptors - 1 > 0xffffffffu;
}

// t0..t3 and t3..t5 clash, since 0 <= 5 and 3 <= 3; t0..t3 and t4 do not, since 4 <= 3 is false.
// Vertex and pixel visibility may reuse a register, but All meets each of them.
bool Overlaps(const RegisterSpan& a, const RegisterSpan& b) {
  bool seenTogether =
      a.visibility == b.visibility || a.visibility == ShaderVisibility::All || b.visibility == ShaderVisibility::All;
  return a.registerClass == b.registerClass && a.space == b.space && seenTogether && a.first <= b.last &&
         b.first <= a.last;
}

bool CheckCost(const RootSignatureDesc& desc, const RootSignatureSource& source, RootSignatureError* error) {
  // Grows by one parameter at a time to find the one that crosses the limit. The message still
  // quotes the cost of the whole signature, so the user sees how much has to go.
  RootSignatureDesc prefix;
  for (size_t i = 0; i < desc.parameters.size(); i++) {
    prefix.parameters.push_back(desc.parameters[i]);
    if (RootSignatureCost(prefix) > kMaxRootSignatureCost) {
      return Fail(error, source.parameters[i],
                  "the root signature costs " + std::to_string(RootSignatureCost(desc)) + " DWORDs, more than the " +
                      std::to_string(kMaxRootSignatureCost) + " allowed");
    }
  }
  return true;
}

bool CheckTable(const RootParameter& table, const std::vector<SignatureToken>& where, RootSignatureError* error) {
  // The first range settles whether this is a sampler table. D3D12 keeps samplers in a descriptor
  // heap of their own, so one table cannot hold both kinds.
  bool samplers = table.ranges[0].type == RangeType::Sampler;
  for (size_t i = 0; i < table.ranges.size(); i++) {
    const DescriptorRange& range = table.ranges[i];
    if ((range.type == RangeType::Sampler) != samplers) {
      return Fail(error, where[i], "a DescriptorTable cannot mix Sampler ranges with CBV, SRV or UAV ranges");
    }
    if (RangeOverflows(range)) return Fail(error, where[i], "the descriptor range runs past the last register");
  }
  // A result equal to the number of ranges means that none offends. An unbounded range has no end
  // after which another could be placed.
  size_t appended = FirstRangeAppendedAfterUnbounded(table.ranges);
  if (appended < table.ranges.size()) {
    return Fail(error, where[appended],
                "a descriptor range after an unbounded one needs an explicit offset, not "
                "DESCRIPTOR_RANGE_OFFSET_APPEND");
  }
  return true;
}

std::vector<RegisterSpan> CollectSpans(const RootSignatureDesc& desc, const RootSignatureSource& source) {
  std::vector<RegisterSpan> spans;
  for (size_t p = 0; p < desc.parameters.size(); p++) {
    const RootParameter& parameter = desc.parameters[p];
    if (parameter.type != RootParameterType::DescriptorTable) {
      spans.push_back({ClassOf(parameter.type), parameter.space, parameter.visibility, parameter.shaderRegister,
                       parameter.shaderRegister, source.parameterRegisters[p]});
      continue;
    }
    for (size_t r = 0; r < parameter.ranges.size(); r++) {
      const DescriptorRange& range = parameter.ranges[r];
      // The visibility comes from the table, as a range has none of its own.
      spans.push_back({ClassOf(range.type), range.space, parameter.visibility, range.baseRegister,
                       LastRegister(range.baseRegister, range.numDescriptors), source.ranges[p][r]});
    }
  }
  // Static samplers occupy s registers too, so they can clash with Sampler ranges and with one
  // another.
  for (size_t s = 0; s < desc.staticSamplers.size(); s++) {
    const StaticSampler& sampler = desc.staticSamplers[s];
    spans.push_back({RegisterClass::Sampler, sampler.space, sampler.visibility, sampler.shaderRegister,
                     sampler.shaderRegister, source.samplers[s]});
  }
  return spans;
}

// Spans in the order they are written, so that the later of two clashing ones is reported.
bool CheckOverlaps(std::vector<RegisterSpan> spans, RootSignatureError* error) {
  // CollectSpans puts static samplers last, wherever they were written. In "StaticSampler(s0),
  // DescriptorTable(Sampler(s0))" sorting by offset moves the static sampler to the front, so the
  // table's s0 is blamed.
  std::stable_sort(spans.begin(), spans.end(),
                   [](const RegisterSpan& a, const RegisterSpan& b) { return a.where.offset < b.where.offset; });
  for (size_t i = 0; i < spans.size(); i++) {
    for (size_t j = 0; j < i; j++) {
      if (!Overlaps(spans[i], spans[j])) continue;
      const RegisterSpan& span = spans[i];
      std::string registers = ClassLetter(span.registerClass) + std::to_string(span.first);
      // A single register prints as t3, a longer span as t3..t7.
      if (span.last != span.first)
        registers += std::string("..") + ClassLetter(span.registerClass) + std::to_string(span.last);
      return Fail(error, span.where,
                  "register " + registers + " in space " + std::to_string(span.space) + " overlaps '" +
                      spans[j].where.text + "' bound earlier with a shared visibility");
    }
  }
  return true;
}

}  // namespace

// The source must come from the same parse as desc, because its lists are indexed without bounds
// checks.
bool ValidateRootSignature(const RootSignatureDesc& desc, const RootSignatureSource& source,
                           RootSignatureError* error) {
  if (!CheckCost(desc, source, error)) return false;
  for (size_t p = 0; p < desc.parameters.size(); p++) {
    const RootParameter& parameter = desc.parameters[p];
    if (parameter.type == RootParameterType::DescriptorTable && !CheckTable(parameter, source.ranges[p], error)) {
      return false;
    }
  }
  // Comes after the table checks, which have by then refused each bounded range that LastRegister
  // would have to cut short.
  return CheckOverlaps(CollectSpans(desc, source), error);
}

}  // namespace standin::d3dcompiler
