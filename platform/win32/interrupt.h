// Ctrl+C (SIGINT) and a request to terminate (SIGTERM) end the program as Escape does: the
// signal only raises a flag, and the next PeekMessageA posts the quit to the thread that
// created the first window, so the program leaves its loop and shuts down as usual (its
// capture and call record written, exit code 0). A second signal ends the process at once,
// as does the first when the program has not ended within a grace period.
#pragma once

#include <memory>

#include "message_queue.h"

namespace standin::win32 {

// Called for every window; the first one's thread (quitQueue) receives the quit. A signal
// that was ignored when the program started stays ignored.
void CatchQuitSignals(const std::shared_ptr<MessageQueue>& quitQueue);
// Posts the quit once, after the first signal; called wherever messages are taken.
void DeliverQuitSignal();

}  // namespace standin::win32
