#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "math/matrix.h"
#include "math/sincos.h"

namespace {

const float kInfinity = std::numeric_limits<float>::infinity();
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kMax = std::numeric_limits<float>::max();

struct Case {
  const char* what;
  std::function<void()> call;
  const char* file;
  const char* check;
};

std::string EscapeRegex(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
      escaped += '\\';
    }
    escaped += c;
  }
  return escaped;
}

// A failed check aborts, naming its source file and line and the text of the check, as an
// assertion does.
void ExpectDeaths(const Case* cases, int count) {
  for (int i = 0; i < count; ++i) {
    const Case& c = cases[i];
    const std::string pattern =
        EscapeRegex(c.file) + ":[0-9]+: .*Assertion `" + EscapeRegex(c.check) + "' failed\\.";
    EXPECT_EXIT(c.call(), ::testing::KilledBySignal(SIGABRT), pattern) << c.what;
  }
}

const char kLookAtDirectionZero[] = "!XMVector3Equal(EyeDirection, XMVectorZero())";
const char kLookAtDirectionInfinite[] = "!XMVector3IsInfinite(EyeDirection)";
const char kLookAtUpZero[] = "!XMVector3Equal(UpDirection, XMVectorZero())";
const char kLookAtUpInfinite[] = "!XMVector3IsInfinite(UpDirection)";

// Earlier checks win when several fail, so each case also pins the order.
TEST(ArgumentCheckDeathTest, MakeLookAt) {
  const Case cases[] = {
      {"eye at focus", [] { MakeLookAt(1, 2, 3, 1, 2, 3, 0, 1, 0); }, "matrix.cpp", kLookAtDirectionZero},
      {"direction of negative zeros", [] { MakeLookAt(0, 0, 0, -0.0f, -0.0f, -0.0f, 0, 1, 0); }, "matrix.cpp",
       kLookAtDirectionZero},
      {"direction and up zero", [] { MakeLookAt(0, 0, 0, 0, 0, 0, 0, 0, 0); }, "matrix.cpp", kLookAtDirectionZero},
      {"infinite focus", [] { MakeLookAt(0, 0, 0, 0, kInfinity, 1, 0, 1, 0); }, "matrix.cpp",
       kLookAtDirectionInfinite},
      {"direction overflows", [] { MakeLookAt(-kMax, 0, 0, kMax, 0, 0, 0, 1, 0); }, "matrix.cpp",
       kLookAtDirectionInfinite},
      {"infinite direction and zero up", [] { MakeLookAt(0, 0, 0, -kInfinity, 0, 0, 0, 0, 0); }, "matrix.cpp",
       kLookAtDirectionInfinite},
      {"up zero", [] { MakeLookAt(3, 2, 0, 0, 0, 0, 0, 0, 0); }, "matrix.cpp", kLookAtUpZero},
      {"up of negative zeros", [] { MakeLookAt(3, 2, 0, 0, 0, 0, -0.0f, -0.0f, -0.0f); }, "matrix.cpp",
       kLookAtUpZero},
      {"up infinite", [] { MakeLookAt(3, 2, 0, 0, 0, 0, 0, -kInfinity, 0); }, "matrix.cpp", kLookAtUpInfinite},
  };
  ExpectDeaths(cases, sizeof cases / sizeof cases[0]);
}

const char kPerspectivePlanes[] = "NearZ > 0.f && FarZ > 0.f";
const char kPerspectiveFov[] = "!XMScalarNearEqual(FovAngleY, 0.0f, 0.00001f * 2.0f)";
const char kPerspectiveAspect[] = "!XMScalarNearEqual(AspectRatio, 0.0f, 0.00001f)";
const char kPerspectiveDepth[] = "!XMScalarNearEqual(FarZ, NearZ, 0.00001f)";

// A value at the tolerance counts as near, so the tolerances themselves fail.
TEST(ArgumentCheckDeathTest, MakePerspective) {
  const Case cases[] = {
      {"near zero", [] { MakePerspective(1, 1, 0, 10); }, "matrix.cpp", kPerspectivePlanes},
      {"far negative", [] { MakePerspective(1, 1, 0.1f, -10); }, "matrix.cpp", kPerspectivePlanes},
      {"near NaN", [] { MakePerspective(1, 1, kNan, 10); }, "matrix.cpp", kPerspectivePlanes},
      {"near zero and fov zero", [] { MakePerspective(0, 0, 0, 0); }, "matrix.cpp", kPerspectivePlanes},
      {"fov zero", [] { MakePerspective(0, 1, 0.1f, 10); }, "matrix.cpp", kPerspectiveFov},
      {"fov at tolerance", [] { MakePerspective(0.00002f, 1, 0.1f, 10); }, "matrix.cpp", kPerspectiveFov},
      {"fov at negative tolerance", [] { MakePerspective(-0.00002f, 1, 0.1f, 10); }, "matrix.cpp",
       kPerspectiveFov},
      {"fov and aspect zero", [] { MakePerspective(0, 0, 0.1f, 10); }, "matrix.cpp", kPerspectiveFov},
      {"aspect zero", [] { MakePerspective(1, 0, 0.1f, 10); }, "matrix.cpp", kPerspectiveAspect},
      {"aspect at tolerance", [] { MakePerspective(1, 0.00001f, 0.1f, 10); }, "matrix.cpp", kPerspectiveAspect},
      {"aspect and depth range zero", [] { MakePerspective(1, 0, 1, 1); }, "matrix.cpp", kPerspectiveAspect},
      {"far equals near", [] { MakePerspective(1, 1, 2, 2); }, "matrix.cpp", kPerspectiveDepth},
      {"far within tolerance of near", [] { MakePerspective(1, 1, 0.5f, 0.5f + 0.0000075f); }, "matrix.cpp",
       kPerspectiveDepth},
      {"far near at tolerance", [] { MakePerspective(1, 1, 0.00001f, 0.00002f); }, "matrix.cpp",
       kPerspectiveDepth},
  };
  ExpectDeaths(cases, sizeof cases / sizeof cases[0]);
}

TEST(ArgumentCheckDeathTest, ScalarSinCos) {
  static float sine;
  static float cosine;
  const Case cases[] = {
      {"no sine", [] { ScalarSinCos(1, nullptr, &cosine); }, "sincos.cpp", "pSin"},
      {"neither", [] { ScalarSinCos(1, nullptr, nullptr); }, "sincos.cpp", "pSin"},
      {"no cosine", [] { ScalarSinCos(1, &sine, nullptr); }, "sincos.cpp", "pCos"},
  };
  ExpectDeaths(cases, sizeof cases / sizeof cases[0]);
}

// Just past each tolerance the checks pass and the matrix is finite.
TEST(ArgumentCheck, ValuesJustPastTheTolerancesPass) {
  const Matrix narrow = MakePerspective(std::nextafter(0.00002f, 1.0f), 1, 0.1f, 10);
  const Matrix flat = MakePerspective(1, std::nextafter(0.00001f, 1.0f), 0.1f, 10);
  const Matrix shallow = MakePerspective(1, 1, 0.00001f, std::nextafter(0.00002f, 1.0f));
  for (const Matrix* m : {&narrow, &flat, &shallow}) {
    for (float value : m->m) {
      EXPECT_TRUE(std::isfinite(value));
    }
  }
}

}  // namespace
