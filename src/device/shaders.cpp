#include "device/device.h"

#include <cstdio>
#include <cstring>

// Each byte of the name becomes one 16-bit character of the same value (bytes above 0x7F
// are read as Latin-1); every name the program passes is plain ASCII.
void Device::CompileShaderFromFile(std::vector<unsigned char>& code, const char* fileName, const char* entryPoint,
                                   const char* target, UINT flags, ID3DBlob** rootSignature) {
  if (!fileName) {
    printf("%s : Invalid Filename\n", "Device::CompileShaderFromFile");
    return;
  }

  std::vector<WCHAR> wideName;
  size_t length = strlen(fileName);
  for (size_t i = 0; i < length; ++i) wideName.push_back((WCHAR)(unsigned char)fileName[i]);
  wideName.push_back(0);

  ID3DBlob* codeBlob = nullptr;
  ID3DBlob* messages = nullptr;
  D3DCompileFromFile(wideName.data(), nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, entryPoint, target, flags, 0,
                     &codeBlob, &messages);

  if (codeBlob) {
    const unsigned char* bytes = (const unsigned char*)codeBlob->GetBufferPointer();
    code.assign(bytes, bytes + codeBlob->GetBufferSize());
  } else if (messages) {
    // The text need not end in a NUL (compilers differ): print no more than the blob
    // holds, and not its terminator when it has one.
    const char* text = (const char*)messages->GetBufferPointer();
    size_t length = messages->GetBufferSize();
    if (length > 0 && text[length - 1] == '\0') --length;
    printf("INFO : %.*s\n", (int)length, text);
  } else {
    printf("File Not found : %s\n", fileName);
  }

  if (codeBlob && rootSignature) {
    D3DGetBlobPart(codeBlob->GetBufferPointer(), codeBlob->GetBufferSize(), D3D_BLOB_ROOT_SIGNATURE, 0,
                   rootSignature);
  }

  if (codeBlob) codeBlob->Release();
  if (messages) messages->Release();
}
