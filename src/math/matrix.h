#pragma once

// 4x4 matrices of 16 floats stored row after row, element (r, c) at m[4 * r + c]. Points are
// row vectors multiplied on the left, so a translation sits in row 3; spaces are
// left-handed and projected depth runs from 0 at the near plane to 1 at the far plane.
// The GPU reads these floats unchanged.
struct Matrix {
  float m[16];
};

static_assert(sizeof(Matrix) == 64, "Matrix is 16 floats without padding");

Matrix MakeTranslation(float x, float y, float z);

// View matrix of a camera at the eye looking at the focus point, with up as its upward hint.
Matrix MakeLookAt(float eyeX, float eyeY, float eyeZ, float focusX, float focusY, float focusZ, float upX,
                  float upY, float upZ);

// Projection with the vertical field of view fovY (radians) and aspect = width / height.
Matrix MakePerspective(float fovY, float aspect, float nearZ, float farZ);
