// The record of draws behind standin::RecordedDraw.
#pragma once

#include <standin.h>

namespace standin {

void LogDraw(const DrawRecord& draw);

}  // namespace standin
