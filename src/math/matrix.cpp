/*
 * Builds translation, view and projection matrices from plain floats, with a few small vector
 * helpers. The functions share no state and return their result by value. MakeLookAt and
 * MakePerspective check their arguments first and abort on a bad one, so the arithmetic after the
 * checks does not handle those cases again.
 */
#include "math/matrix.h"

#include <cmath>
#include <limits>

#include "math/check.h"
#include "math/sincos.h"

namespace {

struct Vector3 {
  float x, y, z;
};

Vector3 Subtract(Vector3 a, Vector3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Vector3 Negate(Vector3 v) { return {-v.x, -v.y, -v.z}; }

float Dot(Vector3 a, Vector3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

Vector3 Cross(Vector3 a, Vector3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector stays zero; an infinitely long one becomes NaN throughout.
Vector3 Normalize(Vector3 v) {
  const float lengthSquared = Dot(v, v);
  // Finite input can end here too: a component of 1e20 squares to more than a float holds.
  if (lengthSquared == std::numeric_limits<float>::infinity()) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    return {nan, nan, nan};
  }
  const float length = std::sqrt(lengthSquared);
  if (length == 0.0f) {
    return {0.0f, 0.0f, 0.0f};
  }
  return {v.x / length, v.y / length, v.z / length};
}

// -0 counts as zero too.
bool IsZero(Vector3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool HasInfinity(Vector3 v) { return std::isinf(v.x) || std::isinf(v.y) || std::isinf(v.z); }

bool IsNear(float a, float b, float tolerance) { return std::fabs(a - b) <= tolerance; }

}  // namespace

Matrix MakeTranslation(float x, float y, float z) {
  return {{
      1.0f, 0.0f, 0.0f, 0.0f,
      0.0f, 1.0f, 0.0f, 0.0f,
      0.0f, 0.0f, 1.0f, 0.0f,
      x,    y,    z,    1.0f,
  }};
}

Matrix MakeLookAt(float eyeX, float eyeY, float eyeZ, float focusX, float focusY, float focusZ, float upX,
                  float upY, float upZ) {
  const Vector3 eye = {eyeX, eyeY, eyeZ};
  const Vector3 up = {upX, upY, upZ};
  const Vector3 direction = Subtract({focusX, focusY, focusZ}, eye);
  CHECK_ARGUMENT(!IsZero(direction), "!XMVector3Equal(EyeDirection, XMVectorZero())");
  CHECK_ARGUMENT(!HasInfinity(direction), "!XMVector3IsInfinite(EyeDirection)");
  CHECK_ARGUMENT(!IsZero(up), "!XMVector3Equal(UpDirection, XMVectorZero())");
  CHECK_ARGUMENT(!HasInfinity(up), "!XMVector3IsInfinite(UpDirection)");

  // The view axes are the matrix's first three columns; the eye, seen along them, its last row.
  const Vector3 axisZ = Normalize(direction);
  // up must not be parallel to the view direction: the cross product would be zero, Normalize
  // would keep it so, and axisX and axisY would both vanish.
  const Vector3 axisX = Normalize(Cross(up, axisZ));
  // Two perpendicular unit vectors have a unit cross product, so no Normalize is needed.
  const Vector3 axisY = Cross(axisZ, axisX);
  const Vector3 negatedEye = Negate(eye);
  return {{
      axisX.x,                axisY.x,                axisZ.x,                0.0f,
      axisX.y,                axisY.y,                axisZ.y,                0.0f,
      axisX.z,                axisY.z,                axisZ.z,                0.0f,
      Dot(axisX, negatedEye), Dot(axisY, negatedEye), Dot(axisZ, negatedEye), 1.0f,
  }};
}

Matrix MakePerspective(float fovY, float aspect, float nearZ, float farZ) {
  CHECK_ARGUMENT(nearZ > 0.0f && farZ > 0.0f, "NearZ > 0.f && FarZ > 0.f");
  // This check and the next two keep zero divisors out of the code below: the sine of half the
  // angle, the aspect and farZ - nearZ.
  CHECK_ARGUMENT(!IsNear(fovY, 0.0f, 0.00001f * 2.0f), "!XMScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f)");
  CHECK_ARGUMENT(!IsNear(aspect, 0.0f, 0.00001f), "!XMScalarNearEqual(AspectRatio, 0.0f, 0.00001f)");
  CHECK_ARGUMENT(!IsNear(farZ, nearZ, 0.00001f), "!XMScalarNearEqual(FarZ, NearZ, 0.00001f)");

  float sine;
  float cosine;
  ScalarSinCos(0.5f * fovY, &sine, &cosine);
  // The cotangent of half the angle: 90 degrees gives about 1, and with an aspect of 16/9 width is
  // then about 0.5625.
  const float height = cosine / sine;
  const float width = height / aspect;
  // The 1 in the fourth column copies view z into w, the later divisor. With nearZ 1 and farZ 5
  // range is 1.25: z = 1 gives (1.25 - 1.25) / 1 = 0, and z = 5 gives (6.25 - 1.25) / 5 = 1.
  const float range = farZ / (farZ - nearZ);
  return {{
      width, 0.0f,   0.0f,            0.0f,
      0.0f,  height, 0.0f,            0.0f,
      0.0f,  0.0f,   range,           1.0f,
      0.0f,  0.0f,   -range * nearZ,  0.0f,
  }};
}
