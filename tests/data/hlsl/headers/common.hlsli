// Includes its neighbour by a name relative to this file, not to the top file.
#include "constants.hlsli"
float Scale() { return kScale; }
