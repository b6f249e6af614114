// Deliberate failures for testing the system's error paths: the N-th call of an entry
// point fails as if the platform had refused it. Armed by TESSAROK_FAULT or by tests.
#pragma once

#include <standin.h>

namespace standin {

// Counts one call of the entry point; true when this call is the one to fail.
bool FaultDue(FaultPoint point);

}  // namespace standin
