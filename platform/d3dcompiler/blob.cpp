#include "blob.h"

#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

namespace standin {
namespace {

std::atomic<bool> unterminatedDiagnostics{false};

}  // namespace

void SetUnterminatedDiagnostics(bool on) { unterminatedDiagnostics = on; }

}  // namespace standin

namespace standin::d3dcompiler {

Blob* Blob::Create(size_t size) {
  try {
    return new Blob(std::vector<uint8_t>(size));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

Blob* Blob::FromBytes(const void* data, size_t size) {
  Blob* blob = Create(size);
  if (blob && size) std::memcpy(blob->bytes_.data(), data, size);
  return blob;
}

Blob* Blob::FromText(const std::string& text) { return FromBytes(text.c_str(), text.size() + 1); }

Blob* Blob::FromDiagnostics(const std::string& text) {
  if (!unterminatedDiagnostics) return FromText(text);
  static const char kBeyond[] = "<bytes beyond the blob>";
  Blob* blob = FromText(text + kBeyond);
  if (blob) blob->size_ = text.size();
  return blob;
}

LPVOID STDMETHODCALLTYPE Blob::GetBufferPointer() { return bytes_.data(); }

SIZE_T STDMETHODCALLTYPE Blob::GetBufferSize() { return size_; }

}  // namespace standin::d3dcompiler
