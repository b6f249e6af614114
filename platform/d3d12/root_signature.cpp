/*
 * Builds root-signature objects from a serialized blob. Create deserializes the blob, runs
 * ValidSignature over the result and makes a RootSignature only if no reason for refusal was
 * written. The checks share that one string: the one that fails fills it, and Create reports it
 * and returns E_INVALIDARG.
 */
#include "root_signature.h"

#include <new>
#include <string>

#include <common/validation.h>

namespace standin::d3d12 {
namespace {

constexpr const char* kCall = "ID3D12Device::CreateRootSignature";
constexpr uint32_t kMaxCost = 64;

// Returns false so that a check can store its text and fail in one statement.
bool Refuse(std::string* reason, std::string text) {
  *reason = std::move(text);
  return false;
}

// What the platform checks of a table: no empty table or range, samplers never mixed with
// views, nothing appended after an unbounded range.
bool ValidTable(const RootParameter& table, size_t index, std::string* reason) {
  std::string where = "root parameter " + std::to_string(index);
  if (table.ranges.empty()) return Refuse(reason, where + " is a descriptor table without ranges");
  // The first range decides the kind of the whole table; the later ones are compared with it.
  bool samplers = table.ranges.front().type == RangeType::Sampler;
  for (const DescriptorRange& range : table.ranges) {
    if (range.numDescriptors == 0) return Refuse(reason, where + " has a range of zero descriptors");
    if ((range.type == RangeType::Sampler) != samplers) {
      return Refuse(reason, where + " mixes sampler ranges with CBV/SRV/UAV ranges");
    }
    // The unbounded count is a marker, not a size, so it is left out of the sum. The sum is formed
    // in 64 bits because a 32-bit one could wrap and pass.
    if (range.numDescriptors != kUnboundedDescriptors &&
        uint64_t(range.baseRegister) + range.numDescriptors > 0xffffffffull) {
      return Refuse(reason, where + " has a range that runs past the last register");
    }
  }
  // The helper gives the index of the offending range, so a value below the range count means
  // there is one.
  if (FirstRangeAppendedAfterUnbounded(table.ranges) < table.ranges.size()) {
    return Refuse(reason, where + " appends a range after an unbounded one");
  }
  return true;
}

bool ValidSignature(const RootSignatureDesc& desc, std::string* reason) {
  uint32_t cost = RootSignatureCost(desc);
  // Exactly 64 DWORDs still pass; 65 are refused.
  if (cost > kMaxCost) {
    return Refuse(reason, "the root signature takes " + std::to_string(cost) + " DWORDs, more than 64");
  }
  for (size_t i = 0; i < desc.parameters.size(); i++) {
    const RootParameter& parameter = desc.parameters[i];
    if (parameter.type == RootParameterType::DescriptorTable && !ValidTable(parameter, i, reason)) return false;
    if (parameter.type != RootParameterType::DescriptorTable && !parameter.ranges.empty()) {
      return Refuse(reason, "root parameter " + std::to_string(i) + " has ranges but is not a descriptor table");
    }
  }
  return true;
}

}  // namespace

HRESULT RootSignature::Create(ID3D12Device* owner, const void* blob, SIZE_T size, REFIID iid, void** out) {
  if (out) *out = nullptr;
  try {
    RootSignatureDesc desc;
    std::string reason;
    if (!blob || size == 0) reason = "no serialized root signature given";
    // The result of ValidSignature is dropped because the reason alone decides below. A new check
    // must therefore write a non-empty text when it fails, or the signature is accepted.
    if (reason.empty() && DeserializeRootSignature(blob, size, &desc, &reason)) ValidSignature(desc, &reason);
    if (!reason.empty()) {
      ReportError("D3D12", kCall, "root-signature-blob", "%s", reason.c_str());
      return E_INVALIDARG;
    }
    return HandOver(new RootSignature(owner, std::move(desc)), iid, out);
  } catch (const std::bad_alloc&) {
    // Strings, the description and the object itself can all run out of memory; the catch keeps
    // the exception from crossing the COM boundary.
    ReportError("D3D12", kCall, "out-of-memory", "the root signature could not be kept in memory");
    return E_OUTOFMEMORY;
  }
}

RootSignature::RootSignature(ID3D12Device* owner, RootSignatureDesc desc) : owner_(owner), desc_(std::move(desc)) {
  if (owner_) owner_->AddRef();
}

RootSignature::~RootSignature() {
  if (owner_) owner_->Release();
}

HRESULT STDMETHODCALLTYPE RootSignature::GetDevice(REFIID iid, void** device) {
  if (!device) return E_POINTER;
  *device = nullptr;
  // A signature may be made without an owner, and then there is no device to hand out.
  if (!owner_) return E_NOINTERFACE;
  return owner_->QueryInterface(iid, device);
}

// The cast is unchecked: null stays null, and any other pointer must be an object made by
// RootSignature::Create.
RootSignature* AsRootSignature(ID3D12RootSignature* rootSignature) {
  return static_cast<RootSignature*>(rootSignature);
}

}  // namespace standin::d3d12
