// The SDL side of the Win32 stand-in: whether windows appear on screen, and how SDL's
// events become the platform's messages.
#pragma once

#include "message_queue.h"

namespace standin::win32 {

// Decided once, at the first window: false under TESSAROK_HEADLESS=1 or without a display.
bool VideoAvailable();
// Says once on stderr why windows are headless.
void AnnounceHeadless(const char* reason);

// Turns SDL's pending events (on the thread that opened the display) and the events
// injected for the caller's windows into posted messages.
void DeliverPendingInput(MessageQueue& callerQueue);

}  // namespace standin::win32
