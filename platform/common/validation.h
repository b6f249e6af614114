// Reporting of platform-rule breaches: "<API> ERROR: <call>: <what is wrong> [rule]" on
// stderr, counted per rule so tests can assert on the rule rather than the wording.
#pragma once

namespace standin {

// api is "D3D12", "DXGI", "Win32" or "D3DCompiler"; call names the entry point the way
// the platform does (for example "ID3D12GraphicsCommandList::ResourceBarrier").
void ReportError(const char* api, const char* call, const char* rule, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace standin
