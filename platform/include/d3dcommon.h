// Types shared by Direct3D 12 and the HLSL compiler.
#pragma once

#include <windows.h>

enum D3D_FEATURE_LEVEL {
  D3D_FEATURE_LEVEL_11_0 = 0xb000,
  D3D_FEATURE_LEVEL_11_1 = 0xb100,
  D3D_FEATURE_LEVEL_12_0 = 0xc000,
  D3D_FEATURE_LEVEL_12_1 = 0xc100
};

enum D3D_PRIMITIVE_TOPOLOGY {
  D3D_PRIMITIVE_TOPOLOGY_UNDEFINED = 0,
  D3D_PRIMITIVE_TOPOLOGY_POINTLIST = 1,
  D3D_PRIMITIVE_TOPOLOGY_LINELIST = 2,
  D3D_PRIMITIVE_TOPOLOGY_LINESTRIP = 3,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST = 4,
  D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP = 5
};

DEFINE_GUID(IID_ID3D10Blob, 0x7a3c2b10, 0x5e6f, 0x4a21, 0x9b, 0x0d, 0x31, 0x7e, 0x52, 0xa4, 0x10, 0x01);

// A reference-counted byte buffer: compiled code, diagnostics text, blob parts.
struct ID3D10Blob : public IUnknown {
  virtual LPVOID STDMETHODCALLTYPE GetBufferPointer() = 0;
  virtual SIZE_T STDMETHODCALLTYPE GetBufferSize() = 0;
};
typedef ID3D10Blob ID3DBlob;
#define IID_ID3DBlob IID_ID3D10Blob

struct D3D_SHADER_MACRO {
  LPCSTR Name;
  LPCSTR Definition;
};

enum D3D_INCLUDE_TYPE { D3D_INCLUDE_LOCAL = 0, D3D_INCLUDE_SYSTEM = 1 };

// Not a COM interface on the platform either: no reference counting.
struct ID3DInclude {
  virtual HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR fileName, LPCVOID parentData,
                                         LPCVOID* data, UINT* bytes) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close(LPCVOID data) = 0;

 protected:
  ~ID3DInclude() = default;
};
