// Accepted for the platform idiom; <windows.h> already defines every interface ID inline.
#pragma once
