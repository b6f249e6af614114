// The entry point and its faulty root signature come from a header.
#include "headers/entry_point.hlsli"
