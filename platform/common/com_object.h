// Reference counting and QueryInterface for the stand-in's interface classes.
// ComObject<Interface, Kind> answers the interface IDs of Interface and all its bases
// (InterfaceChain below) and deletes itself on the last Release.
#pragma once

#include <atomic>

#include <d3d12.h>
#include <dxgi1_4.h>

#include "call_record.h"
#include "live_objects.h"

namespace standin {

// Declared but not defined, so a ComObject over an interface without a chain entry fails to
// compile instead of answering wrongly.
template <class Interface>
struct InterfaceChain;

// Tests the interface's own ID, then asks the base, until IUnknown below ends the recursion.
#define STANDIN_INTERFACE_CHAIN(Interface, Base)                                             \
  template <>                                                                                \
  struct InterfaceChain<Interface> {                                                         \
    static bool Has(REFIID iid) { return iid == IID_##Interface || InterfaceChain<Base>::Has(iid); } \
  }

template <>
struct InterfaceChain<IUnknown> {
  static bool Has(REFIID iid) { return iid == IID_IUnknown; }
};
// Bases must come before the interfaces derived from them, because each Has uses its base's
// specialization. ID3D12Fence, for example, answers to itself, Pageable, DeviceChild, Object and
// IUnknown.
STANDIN_INTERFACE_CHAIN(ID3D10Blob, IUnknown);
STANDIN_INTERFACE_CHAIN(ID3D12Object, IUnknown);
STANDIN_INTERFACE_CHAIN(ID3D12DeviceChild, ID3D12Object);
STANDIN_INTERFACE_CHAIN(ID3D12Pageable, ID3D12DeviceChild);
STANDIN_INTERFACE_CHAIN(ID3D12Device, ID3D12Object);
STANDIN_INTERFACE_CHAIN(ID3D12CommandQueue, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(ID3D12CommandAllocator, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(ID3D12CommandList, ID3D12DeviceChild);
STANDIN_INTERFACE_CHAIN(ID3D12GraphicsCommandList, ID3D12CommandList);
STANDIN_INTERFACE_CHAIN(ID3D12Fence, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(ID3D12DescriptorHeap, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(ID3D12Resource, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(ID3D12RootSignature, ID3D12DeviceChild);
STANDIN_INTERFACE_CHAIN(ID3D12PipelineState, ID3D12Pageable);
STANDIN_INTERFACE_CHAIN(IDXGIObject, IUnknown);
STANDIN_INTERFACE_CHAIN(IDXGIDeviceSubObject, IDXGIObject);
STANDIN_INTERFACE_CHAIN(IDXGISwapChain, IDXGIDeviceSubObject);
STANDIN_INTERFACE_CHAIN(IDXGISwapChain1, IDXGISwapChain);
STANDIN_INTERFACE_CHAIN(IDXGISwapChain2, IDXGISwapChain1);
STANDIN_INTERFACE_CHAIN(IDXGISwapChain3, IDXGISwapChain2);
STANDIN_INTERFACE_CHAIN(IDXGIFactory, IDXGIObject);
STANDIN_INTERFACE_CHAIN(IDXGIFactory1, IDXGIFactory);
STANDIN_INTERFACE_CHAIN(IDXGIFactory2, IDXGIFactory1);
STANDIN_INTERFACE_CHAIN(IDXGIFactory3, IDXGIFactory2);
STANDIN_INTERFACE_CHAIN(IDXGIFactory4, IDXGIFactory3);
#undef STANDIN_INTERFACE_CHAIN

template <class Interface, ObjectKind Kind>
class ComObject : public Interface {
 public:
  static constexpr ObjectKind kKind = Kind;

  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    // Comes ahead of the checks, so that failing requests are covered too.
    STANDIN_RECORD(calls::Method(this, "QueryInterface", iid).Finds(object, Kind));
    if (!object) return E_POINTER;
    *object = nullptr;
    // The output is already null at this point, as COM expects of a failed request.
    if (!InterfaceChain<Interface>::Has(iid)) return E_NOINTERFACE;
    this->AddRef();
    *object = static_cast<Interface*>(this);
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    STANDIN_RECORD(calls::Method(this, "AddRef"));
    return ++references_;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    STANDIN_RECORD(calls::Method(this, "Release"));
    // The count is kept in a local because the member is gone after delete. The decrement is
    // atomic, so just one thread can see 0.
    ULONG remaining = --references_;
    if (remaining == 0) delete this;
    return remaining;
  }

  ULONG References() const { return references_.load(); }

 protected:
  // Protected, so outside code has to go through Release, and virtual, so that delete this runs
  // the derived destructor. The address may be reused by a later object, hence the call to Forget.
  virtual ~ComObject() {
    if (calls::Recording()) calls::Forget(this);
  }

 private:
  // Starts at one: the creator owns the first reference.
  std::atomic<ULONG> references_{1};
  LiveObject<Kind> live_;
};

// Answers an output request (riid, out) with a freshly created object carrying one
// reference: the object is handed over on success and released otherwise.
template <class Interface>
HRESULT HandOver(Interface* created, REFIID iid, void** out) {
  if (!out) {
    created->Release();
    return E_POINTER;
  }
  // On success the count goes from 1 to 2 and back to 1, now owned by the caller. If the interface
  // is refused, the Release takes it from 1 to 0 and destroys the object.
  HRESULT result = created->QueryInterface(iid, out);
  created->Release();
  return result;
}

}  // namespace standin
