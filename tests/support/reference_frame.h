// The bytes a frame hands the GPU, worked out from the scene's description alone: its own
// generator, sine and cosine, look-at and perspective, in the single-precision steps and
// double-precision camera the description prescribes. Nothing here calls the program's
// scene or math code, so the two can only agree by both following the description.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tessarok_test {
namespace reference {

using Bytes = std::vector<unsigned char>;
using Matrix4 = std::array<float, 16>;

inline float FromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

struct Generator {
  uint32_t s0 = 1, s1 = 2345678, s2 = 9012345;

  uint32_t Next() {
    s0 += s1;
    s1 += s2;
    s2 += s0;
    return s0 >> 16;
  }
  float Unit() { return (float)Next() / 65535.0f; }
  float Signed() { return 2.0f * Unit() - 1.0f; }
};

inline void SinCos(float value, float* sine, float* cosine) {
  float q = value * FromBits(0x3E22F983);
  q = value >= 0.0f ? q + 0.5f : q - 0.5f;
  q = (float)(long long)q;
  float y = value - FromBits(0x40C90FDB) * q;
  float sign = 1.0f;
  const float halfPi = FromBits(0x3FC90FDB);
  const float pi = FromBits(0x40490FDB);
  if (y > halfPi) {
    y = pi - y;
    sign = -1.0f;
  } else if (y < -halfPi) {
    y = -pi - y;
    sign = -1.0f;
  }
  const float y2 = y * y;
  float p = FromBits(0x3638B88E) - y2 * FromBits(0x32CD365B);
  p = p * y2 - FromBits(0x39500BF1);
  p = p * y2 + FromBits(0x3C088886);
  p = p * y2 - FromBits(0x3E2AAAAB);
  p = p * y2 + 1.0f;
  *sine = p * y;
  p = FromBits(0x37CFB4C2) - y2 * FromBits(0x348BDD11);
  p = p * y2 - FromBits(0x3AB609AA);
  p = p * y2 + FromBits(0x3D2AAAA3);
  p = p * y2 - FromBits(0x3F000000);
  p = p * y2 + 1.0f;
  *cosine = sign * p;
}

struct Vec {
  float x, y, z;
};

inline float Dot(Vec a, Vec b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
inline Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The scene's vectors are never zero or infinite.
inline Vec Normalized(Vec v) {
  const float length = std::sqrt(Dot(v, v));
  return {v.x / length, v.y / length, v.z / length};
}

inline Matrix4 LookAt(Vec eye, Vec focus, Vec up) {
  const Vec axisZ = Normalized({focus.x - eye.x, focus.y - eye.y, focus.z - eye.z});
  const Vec axisX = Normalized(Cross(up, axisZ));
  const Vec axisY = Cross(axisZ, axisX);
  const Vec negated = {-eye.x, -eye.y, -eye.z};
  return {axisX.x, axisY.x, axisZ.x, 0.0f,  //
          axisX.y, axisY.y, axisZ.y, 0.0f,  //
          axisX.z, axisY.z, axisZ.z, 0.0f,  //
          Dot(axisX, negated), Dot(axisY, negated), Dot(axisZ, negated), 1.0f};
}

inline Matrix4 Perspective(float fovY, float aspect, float nearZ, float farZ) {
  float sine, cosine;
  SinCos(0.5f * fovY, &sine, &cosine);
  const float height = cosine / sine;
  const float width = height / aspect;
  const float range = farZ / (farZ - nearZ);
  return {width, 0.0f,   0.0f,           0.0f,  //
          0.0f,  height, 0.0f,           0.0f,  //
          0.0f,  0.0f,   range,          1.0f,  //
          0.0f,  0.0f,   -range * nearZ, 0.0f};
}

inline Vec Eye(int frameIndex) {
  const double angle = frameIndex * 0.01;
  return {(float)(3.0 * std::cos(angle)), 2.0f, (float)(3.0 * std::sin(angle))};
}

inline Matrix4 View(int frameIndex) { return LookAt(Eye(frameIndex), {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}); }

// 1.570796 and 16/9 as the floats the description gives by their bits.
inline Matrix4 Projection() { return Perspective(FromBits(0x3FC90FD8), FromBits(0x3FE38E39), 0.1f, 256.0f); }

inline void Put(Bytes& bytes, size_t offset, const float* values, size_t count) {
  std::memcpy(bytes.data() + offset, values, count * sizeof(float));
}

// 272 bytes: reserved (zeros), view, projection, reserved (zeros), time, reserved (zeros).
inline Bytes FrameConstants(int frameIndex) {
  Bytes bytes(272, 0);
  Put(bytes, 64, View(frameIndex).data(), 16);
  Put(bytes, 128, Projection().data(), 16);
  const float time = (float)frameIndex / 60.0f;
  Put(bytes, 256, &time, 1);
  return bytes;
}

// 256 records of 80 bytes: world rows (0.1, 0, 0, 0), (0, 0.1, 0, 0), (0, 0, 0.1, 0),
// (x, y, z, 1), then (r, g, b, 1); six draws a record, z first, x third.
inline Bytes Instances() {
  Generator generator;
  Bytes bytes(256 * 80);
  for (size_t i = 0; i < 256; ++i) {
    const float z = 3.0f * generator.Signed();
    const float y = 3.0f * generator.Signed();
    const float x = 3.0f * generator.Signed();
    const float r = generator.Unit();
    const float g = generator.Unit();
    const float b = generator.Unit();
    const float record[20] = {0.1f, 0, 0, 0, 0, 0.1f, 0, 0, 0, 0, 0.1f, 0, x, y, z, 1.0f, r, g, b, 1.0f};
    Put(bytes, 80 * i, record, 20);
  }
  return bytes;
}

}  // namespace reference
}  // namespace tessarok_test
