// Reload on save (TESSAROK_WATCH=1): when a file that the compiles of the effects read or
// looked for is written, created, replaced by a rename or deleted, and the writes have
// settled, the front window receives one F5 press, as from the keyboard.
#pragma once

namespace standin::win32 {

// Begins watching, once, when TESSAROK_WATCH=1 (the first window shown has a key to be
// pressed for it); does nothing otherwise.
void StartReloadOnSave();

}  // namespace standin::win32
