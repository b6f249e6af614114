// Little-endian writing and bounds-checked reading of the stand-in's binary blobs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace standin {

class ByteWriter {
 public:
  void U32(uint32_t value) { Raw(&value, sizeof value); }
  void F32(float value) { Raw(&value, sizeof value); }
  void Bytes(const void* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    Raw(data, size);
  }
  void Text(const std::string& text) { Bytes(text.data(), text.size()); }
  std::vector<uint8_t> Take() { return std::move(bytes_); }

 private:
  void Raw(const void* data, size_t size) {
    const uint8_t* first = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
  }
  std::vector<uint8_t> bytes_;
};

// Every read checks the remaining length; after the first failure all reads fail.
class ByteReader {
 public:
  ByteReader(const void* data, size_t size) : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {}

  bool U32(uint32_t* value) { return Raw(value, sizeof *value); }
  bool F32(float* value) { return Raw(value, sizeof *value); }
  // A length-prefixed run of bytes, at most maxSize long.
  bool Bytes(std::vector<uint8_t>* out, size_t maxSize) {
    uint32_t size = 0;
    if (!U32(&size) || size > maxSize || size > Remaining()) return Fail();
    out->assign(data_ + offset_, data_ + offset_ + size);
    offset_ += size;
    return true;
  }
  bool Text(std::string* out, size_t maxSize) {
    std::vector<uint8_t> bytes;
    if (!Bytes(&bytes, maxSize)) return false;
    out->assign(bytes.begin(), bytes.end());
    return true;
  }
  size_t Remaining() const { return size_ - offset_; }
  bool Ok() const { return ok_; }
  bool AtEnd() const { return ok_ && offset_ == size_; }

 private:
  bool Raw(void* out, size_t size) {
    if (!ok_ || size > Remaining()) return Fail();
    std::memcpy(out, data_ + offset_, size);
    offset_ += size;
    return true;
  }
  bool Fail() {
    ok_ = false;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  bool ok_ = true;
};

}  // namespace standin
