#pragma once

// Sine and cosine of value in single precision, through both locations, which are required.
void ScalarSinCos(float value, float* sine, float* cosine);
