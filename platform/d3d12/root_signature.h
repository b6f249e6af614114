// ID3D12RootSignature: the deserialized signature, kept for pipeline creation and for
// the command list's binding checks.
#pragma once

#include <common/com_object.h>
#include <common/root_signature_desc.h>

namespace standin::d3d12 {

class RootSignature final : public ComObject<ID3D12RootSignature, ObjectKind::RootSignature> {
 public:
  // Fails (null, reason on stderr as a D3D12 error) when the blob is not a serialized signature.
  static HRESULT Create(ID3D12Device* owner, const void* blob, SIZE_T size, REFIID iid, void** out);

  HRESULT STDMETHODCALLTYPE GetDevice(REFIID iid, void** device) override;

  const RootSignatureDesc& Desc() const { return desc_; }

 private:
  RootSignature(ID3D12Device* owner, RootSignatureDesc desc);
  ~RootSignature() override;

  ID3D12Device* owner_;  // one reference, so the device outlives its children
  RootSignatureDesc desc_;
};

RootSignature* AsRootSignature(ID3D12RootSignature* rootSignature);

}  // namespace standin::d3d12
