// The observer behind standin::SetUnmapObserver.
#pragma once

#include <standin.h>

namespace standin {

// Hands the buffer's bytes to the observer, if one is set.
void NotifyUnmap(ID3D12Resource* resource, const unsigned char* bytes, size_t size);

}  // namespace standin
