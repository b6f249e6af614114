// ID3DBlob: an immutable-size byte buffer handed out by the compiler (code, diagnostics,
// blob parts) and by D3DCreateBlob.
#pragma once

#include <common/com_object.h>
#include <d3dcompiler.h>

#include <cstddef>
#include <string>
#include <vector>

namespace standin::d3dcompiler {

class Blob final : public ComObject<ID3D10Blob, ObjectKind::Blob> {
 public:
  // Each returns a blob with one reference, or null when memory runs out.
  static Blob* Create(size_t size);
  static Blob* FromBytes(const void* data, size_t size);
  // The text followed by a terminating NUL, which GetBufferSize counts.
  static Blob* FromText(const std::string& text);
  // A compiler's messages: FromText, or the text alone under SetUnterminatedDiagnostics.
  static Blob* FromDiagnostics(const std::string& text);

  LPVOID STDMETHODCALLTYPE GetBufferPointer() override;
  SIZE_T STDMETHODCALLTYPE GetBufferSize() override;

 private:
  explicit Blob(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)), size_(bytes_.size()) {}
  ~Blob() override = default;

  std::vector<uint8_t> bytes_;
  size_t size_;  // what GetBufferSize reports; bytes_ may hold more beyond it
};

}  // namespace standin::d3dcompiler
