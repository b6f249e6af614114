#include "blob.h"

#include <cstring>
#include <new>
#include <stdexcept>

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

LPVOID STDMETHODCALLTYPE Blob::GetBufferPointer() { return bytes_.data(); }

SIZE_T STDMETHODCALLTYPE Blob::GetBufferSize() { return bytes_.size(); }

}  // namespace standin::d3dcompiler
