// Whole frames with the shipped effects: what reaches the constant buffers, the targets
// and the swap-chain buffer, checked against the scene projected on the CPU.
#include <gtest/gtest.h>
#include <standin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "app/frame.h"
#include "app/scene.h"
#include "device/environment.h"
#include "frame/program_scene.h"
#include "math/matrix.h"

namespace tessarok_test {
namespace {

struct Vec3 {
  float x, y, z;
};

Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 operator*(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalize(Vec3 v) { return v * (1.0f / std::sqrt(Dot(v, v))); }
float Saturate(float v) { return std::min(1.0f, std::max(0.0f, v)); }
Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

// A point as a row vector times the matrix; returns x, y, z, w.
void Transform(const float point[4], const Matrix& matrix, float out[4]) {
  for (int c = 0; c < 4; ++c) {
    out[c] = 0.0f;
    for (int r = 0; r < 4; ++r) out[c] += point[r] * matrix.m[4 * r + c];
  }
}

// What effect1.hlsl computes; kept beside the shader's constants so the test can predict
// a lit pixel from the targets that effect 0 wrote.
namespace lighting {

const Vec3 backgroundTop = {0.09f, 0.11f, 0.17f};
const Vec3 backgroundBottom = {0.24f, 0.27f, 0.34f};
const Vec3 lightColors[4] = {{1.00f, 0.42f, 0.30f}, {0.30f, 0.95f, 0.55f}, {0.35f, 0.55f, 1.00f}, {1.00f, 0.80f, 0.45f}};

Vec3 Background(float y) { return Lerp(backgroundTop, backgroundBottom, Saturate(y / 720.0f)); }

Vec3 LightPosition(int index, float time) {
  float phase = index * 1.5707964f;
  float speed = 0.6f + 0.25f * index;
  float radius = 2.2f + 0.5f * index;
  float angle = time * speed + phase;
  float height = 1.5f * std::sin(time * 0.7f + phase);
  return {radius * std::cos(angle), height, radius * std::sin(angle)};
}

Vec3 Lit(Vec3 albedo, Vec3 normal, Vec3 position, Vec3 eye, float time, float viewDepth, float y) {
  Vec3 toEye = Normalize(eye - position);
  Vec3 diffuse = Lerp({0.03f, 0.03f, 0.025f}, {0.09f, 0.10f, 0.14f}, normal.y * 0.5f + 0.5f);
  Vec3 specular = {0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    Vec3 toLight = LightPosition(i, time) - position;
    float distanceSquared = Dot(toLight, toLight);
    Vec3 direction = toLight * (1.0f / std::sqrt(distanceSquared));
    Vec3 radiance = lightColors[i] * (4.0f / (1.0f + distanceSquared));
    diffuse = diffuse + radiance * Saturate(Dot(normal, direction));
    Vec3 halfway = Normalize(direction + toEye);
    specular = specular + radiance * (std::pow(Saturate(Dot(normal, halfway)), 48.0f) * 0.5f);
  }
  Vec3 lit = albedo * albedo * diffuse + specular;
  Vec3 gamma = {std::pow(Saturate(lit.x), 1 / 2.2f), std::pow(Saturate(lit.y), 1 / 2.2f),
                std::pow(Saturate(lit.z), 1 / 2.2f)};
  float fog = Saturate((viewDepth - 4.0f) / 12.0f) * 0.6f;
  return Lerp(gamma, Background(y), fog);
}

}  // namespace lighting

struct PixelBox {
  float left, top, right, bottom;
};

struct Projected {
  int instance;
  float x, y;  // pixel
  float viewDepth;
};

class FrameTest : public DeviceSuite {
 protected:
  static void SetUpTestSuite() {
    DeviceSuite::SetUpTestSuite();
    vertices = BuildCubeVertices();
    device->CreateVertexBuffer(0, vertices.data(), (UINT)(vertices.size() * sizeof(Vertex)), sizeof(Vertex));
    instances = ProgramInstances();
  }

  static void RestoreEffects() {
    scratch->PutShipped(0);
    scratch->PutShipped(1);
    CapturedStdout([] { device->LoadEffects(); });
  }

  void Render(int frameIndex) { RenderFrame(*device, frameConstants, instances, renderTargetIds, frameIndex); }

  static Vec3 Eye(int frameIndex) {
    double angle = frameIndex * 0.01;
    return {(float)(3.0 * std::cos(angle)), 2.0f, (float)(3.0 * std::sin(angle))};
  }

  // Every cube centre seen from the camera of the frame.
  std::vector<Projected> ProjectCubes(int frameIndex) const {
    Vec3 eye = Eye(frameIndex);
    Matrix view = MakeLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0);
    Matrix projection = MakePerspective(1.570796f, 1.7777778f, 0.1f, 256.0f);
    std::vector<Projected> projected;
    for (int i = 0; i < (int)instances.size(); ++i) {
      const float* row = &instances[i].world.m[12];
      float centre[4] = {row[0], row[1], row[2], 1.0f};
      float viewPoint[4];
      float clip[4];
      Transform(centre, view, viewPoint);
      Transform(viewPoint, projection, clip);
      if (viewPoint[2] < 0.3f) continue;
      float x = (clip[0] / clip[3] * 0.5f + 0.5f) * 1280.0f;
      float y = (0.5f - clip[1] / clip[3] * 0.5f) * 720.0f;
      projected.push_back({i, x, y, viewPoint[2]});
    }
    return projected;
  }

  // The screen rectangle around each cube's eight projected corners; a cube reaching
  // behind the camera may cover anything.
  std::vector<PixelBox> CubeBoxes(int frameIndex) const {
    Vec3 eye = Eye(frameIndex);
    Matrix view = MakeLookAt(eye.x, eye.y, eye.z, 0, 0, 0, 0, 1, 0);
    Matrix projection = MakePerspective(1.570796f, 1.7777778f, 0.1f, 256.0f);
    std::vector<PixelBox> boxes;
    for (const InstanceData& instance : instances) {
      PixelBox box = {1e9f, 1e9f, -1e9f, -1e9f};
      bool behind = false;
      bool inFront = false;
      for (int corner = 0; corner < 8; ++corner) {
        float point[4] = {instance.world.m[12] + ((corner & 1) ? 0.1f : -0.1f),
                          instance.world.m[13] + ((corner & 2) ? 0.1f : -0.1f),
                          instance.world.m[14] + ((corner & 4) ? 0.1f : -0.1f), 1.0f};
        float viewPoint[4];
        float clip[4];
        Transform(point, view, viewPoint);
        Transform(viewPoint, projection, clip);
        if (viewPoint[2] < 0.1f) {
          box = {-1e9f, -1e9f, 1e9f, 1e9f};
          behind = true;
          continue;
        }
        inFront = true;
        if (behind) continue;
        float x = (clip[0] / clip[3] * 0.5f + 0.5f) * 1280.0f;
        float y = (0.5f - clip[1] / clip[3] * 0.5f) * 720.0f;
        box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
      }
      if (inFront) boxes.push_back(box);
    }
    return boxes;
  }

  static bool OnScreen(const Projected& p, float margin) {
    return p.x > margin && p.x < 1280 - margin && p.y > margin && p.y < 720 - margin;
  }

  static std::vector<unsigned char> Bytes(ID3D12Resource* resource, size_t count) {
    void* mapped = nullptr;
    resource->Map(0, nullptr, &mapped);
    std::vector<unsigned char> bytes((unsigned char*)mapped, (unsigned char*)mapped + count);
    resource->Unmap(0, nullptr);
    return bytes;
  }

  // tolerance in steps of the 8-bit swap-chain format.
  static void ExpectPixel(const testsupport::Texels& image, int x, int y, Vec3 expected, float tolerance,
                          const char* what) {
    EXPECT_TRUE(testsupport::TexelNear(image, x, y, {expected.x, expected.y, expected.z, 1.0f},
                                       (tolerance + 0.5f) / 255.0f))
        << what;
  }

  static testsupport::Texels ReadTarget(int renderTargetId) {
    return Read(device->renderTargets[renderTargetId], D3D12_RESOURCE_STATE_COMMON);
  }

  static inline std::vector<Vertex> vertices;
  static inline std::vector<InstanceData> instances;
  std::vector<int> renderTargetIds = {2, 3, 4, 5};
  FrameConstants frameConstants;
};

TEST_F(FrameTest, BothPassesReceiveTheSameConstantBytes) {
  for (int frame : {0, 157}) {
    Render(frame);
    std::vector<unsigned char> constants((unsigned char*)&frameConstants, (unsigned char*)&frameConstants + 272);
    std::vector<unsigned char> records((unsigned char*)instances.data(), (unsigned char*)instances.data() + 20480);
    EXPECT_EQ(Bytes(device->constantBuffers[0], 272), constants);
    EXPECT_EQ(Bytes(device->constantBuffers[2], 272), constants);
    EXPECT_EQ(Bytes(device->constantBuffers[1], 20480), records);
    EXPECT_EQ(Bytes(device->constantBuffers[3], 20480), records);
  }
  EXPECT_FLOAT_EQ(frameConstants.time, 157.0f / 60.0f);
}

// The nearest cube is unoccluded at its centre: the targets hold its colour, a position
// inside it and an outward normal, and the swap-chain buffer shows it lit as effect 1 lights.
class NearestCubeTest : public FrameTest, public testing::WithParamInterface<int> {};

TEST_P(NearestCubeTest, AppearsLitWhereItsCentreProjects) {
  int frame = GetParam();
  Render(frame);
  std::vector<Projected> cubes = ProjectCubes(frame);
  std::vector<Projected> visible;
  for (const Projected& p : cubes) {
    if (OnScreen(p, 40)) visible.push_back(p);
  }
  ASSERT_FALSE(visible.empty());
  Projected nearest = *std::min_element(visible.begin(), visible.end(), [](const Projected& a, const Projected& b) {
    return a.viewDepth < b.viewDepth;
  });
  int x = (int)nearest.x;
  int y = (int)nearest.y;
  const InstanceData& cube = instances[nearest.instance];

  testsupport::Rgba albedo = ReadTarget(2).At(x, y);
  testsupport::Rgba normal = ReadTarget(3).At(x, y);
  testsupport::Rgba position = ReadTarget(4).At(x, y);
  testsupport::Rgba depthInfo = ReadTarget(5).At(x, y);
  for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(albedo[c], cube.color[c]) << "instance " << nearest.instance;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(position[c], cube.world.m[12 + c], 0.101f);
  EXPECT_NEAR(std::fabs(normal[0]) + std::fabs(normal[1]) + std::fabs(normal[2]), 1.0f, 1e-4f);
  EXPECT_EQ(depthInfo[3], 0.0f);
  EXPECT_NEAR(depthInfo[0], nearest.viewDepth, 0.2f);

  testsupport::Texels image = ReadTarget(frame % 2);
  Vec3 expected = lighting::Lit({albedo[0], albedo[1], albedo[2]}, {normal[0], normal[1], normal[2]},
                                {position[0], position[1], position[2]}, Eye(frame), frame / 60.0f, depthInfo[0], y + 0.5f);
  ExpectPixel(image, x, y, expected, 2.5f, "nearest cube");
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// Frame 0 and a frame a quarter turn later, with the lights elsewhere.
INSTANTIATE_TEST_SUITE_P(Frames, NearestCubeTest, testing::Values(0, 157));

// Every covered pixel shows the colour of the instance whose cube holds the position written
// there: SV_InstanceID picked the record of each instance, the last ones included, and all
// faces were drawn. The lighting pass covers every pixel.
TEST_F(FrameTest, TheGeometryPassDrawsEveryInstanceAndTheLightingPassTheWholeScreen) {
  Render(0);
  testsupport::Texels albedo = ReadTarget(2);
  testsupport::Texels normals = ReadTarget(3);
  testsupport::Texels positions = ReadTarget(4);
  testsupport::Texels depthInfo = ReadTarget(5);
  std::vector<bool> seen(instances.size(), false);
  bool faces[6] = {};
  int covered = 0;
  for (UINT y = 0; y < 720; y += 2) {
    for (UINT x = 0; x < 1280; x += 2) {
      if (depthInfo.At(x, y)[3] != 0.0f) continue;
      ++covered;
      testsupport::Rgba colour = albedo.At(x, y);
      testsupport::Rgba position = positions.At(x, y);
      int owner = -1;
      for (int i = 0; i < (int)instances.size() && owner < 0; ++i) {
        const float* centre = &instances[i].world.m[12];
        bool inside = std::fabs(position[0] - centre[0]) < 0.101f && std::fabs(position[1] - centre[1]) < 0.101f &&
                      std::fabs(position[2] - centre[2]) < 0.101f;
        if (inside && colour[0] == instances[i].color[0] && colour[1] == instances[i].color[1] &&
            colour[2] == instances[i].color[2]) {
          owner = i;
        }
      }
      ASSERT_GE(owner, 0) << "no instance owns pixel " << x << "," << y << " position " << position[0] << ","
                          << position[1] << "," << position[2] << " colour " << colour[0] << "," << colour[1] << ","
                          << colour[2];
      seen[owner] = true;
      testsupport::Rgba n = normals.At(x, y);
      for (int axis = 0; axis < 3; ++axis) {
        if (n[axis] > 0.99f) faces[2 * axis] = true;
        if (n[axis] < -0.99f) faces[2 * axis + 1] = true;
      }
    }
  }
  int distinct = (int)std::count(seen.begin(), seen.end(), true);
  EXPECT_GT(covered, 1000);
  EXPECT_GT(distinct, 150);
  EXPECT_TRUE(seen[254] || seen[255]);
  // From (3, 2, 0) the camera sees +x and +y faces, and -z or +z faces depending on the side.
  EXPECT_TRUE(faces[0] && faces[2] && faces[4] && faces[5]);

  testsupport::Texels image = ReadTarget(0);
  for (UINT y = 0; y < 720; y += 5) {
    for (UINT x = 0; x < 1280; x += 5) {
      testsupport::Rgba texel = image.At(x, y);
      ASSERT_FALSE(texel[0] == 1.0f && texel[1] == 1.0f && texel[2] == 1.0f) << "white at " << x << "," << y;
    }
  }
}

TEST_F(FrameTest, APixelThatNoCubeCoversShowsTheBackground) {
  Render(0);
  std::vector<PixelBox> boxes = CubeBoxes(0);
  testsupport::Texels image = ReadTarget(0);
  int checked = 0;
  for (int y = 10; y < 720; y += 25) {
    for (int x = 10; x < 1280; x += 25) {
      bool covered = std::any_of(boxes.begin(), boxes.end(), [&](const PixelBox& box) {
        return x >= box.left - 2 && x <= box.right + 2 && y >= box.top - 2 && y <= box.bottom + 2;
      });
      if (covered) continue;
      ExpectPixel(image, x, y, lighting::Background(y + 0.5f), 1.5f, "background");
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

// Only one CBV/SRV/UAV heap is set for a draw; the constant-buffer tables follow the
// texture tables into srvHeap whichever comes first.
TEST_F(FrameTest, TheLightingPassBindsItsTablesInAnyOrder) {
  Render(0);
  testsupport::Texels framed = ReadTarget(0);
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  int buffer = 0;
  device->BeginPass(&buffer, 1, 0, white);
  ASSERT_TRUE(device->SetEffect(1));
  device->SetVertexBuffer(0);
  for (UINT parameter = 2; parameter < 6; ++parameter) device->SetTextureTable(parameter, (int)parameter);
  device->SetConstantBufferTable(0, 2);
  device->SetConstantBufferTable(1, 3);
  device->commandList->DrawInstanced(36, 1, 0, 0);
  device->EndPass(1);
  testsupport::Texels reordered = ReadTarget(0);
  EXPECT_EQ(reordered.bytes, framed.bytes);
  EXPECT_EQ(standin::ValidationErrors(), 0);
}

// F5 after an edit draws the edit, whether it was made to the effect file or to a file it
// includes: here effect 1 paints its background in a colour that an include defines.
TEST_F(FrameTest, AnEditedEffectOrIncludeIsDrawnAfterTheNextLoad) {
  std::string lighting = scratch->Read(1);
  const std::string background = "float3 background = Background(position.y);";
  size_t at = lighting.find(background);
  ASSERT_NE(at, std::string::npos);
  lighting.replace(at, background.size(), "float3 background = TINT;");
  std::ofstream("tint.hlsl") << "#define TINT float3(1.0, 0.0, 0.0)\n";
  scratch->Write(1, "#include \"tint.hlsl\"\n" + lighting);

  std::vector<PixelBox> boxes = CubeBoxes(0);
  auto uncovered = [&](int x, int y) {
    return std::none_of(boxes.begin(), boxes.end(), [&](const PixelBox& box) {
      return x >= box.left - 2 && x <= box.right + 2 && y >= box.top - 2 && y <= box.bottom + 2;
    });
  };
  int x = 10, y = 10;
  while (!uncovered(x, y) && x < 1270) x += 20;
  ASSERT_TRUE(uncovered(x, y));
  auto drawn = [&] {
    CapturedStdout([] { device->LoadEffects(); });
    Render(0);
    return ReadTarget(0);
  };
  ExpectPixel(drawn(), x, y, {1, 0, 0}, 0.0f, "tint from the include");
  std::ofstream("tint.hlsl") << "#define TINT float3(0.0, 1.0, 0.0)\n";
  ExpectPixel(drawn(), x, y, {0, 1, 0}, 0.0f, "edited include");
  scratch->Write(1, "#include \"tint.hlsl\"\n#undef TINT\n#define TINT float3(0.0, 0.0, 1.0)\n" + lighting);
  ExpectPixel(drawn(), x, y, {0, 0, 1}, 0.0f, "edited effect");
  EXPECT_EQ(standin::ValidationErrors(), 0);
  std::remove("tint.hlsl");
  RestoreEffects();
}

TEST_F(FrameTest, WithoutEffectZeroTheLightingPassShowsOnlyBackground) {
  scratch->Remove(0);
  CapturedStdout([] { device->LoadEffects(); });
  Render(1);
  testsupport::Texels image = ReadTarget(1);
  for (int y = 3; y < 720; y += 31) {
    for (int x = 3; x < 1280; x += 37) ExpectPixel(image, x, y, lighting::Background(y + 0.5f), 1.5f, "white targets");
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
  RestoreEffects();
}

TEST_F(FrameTest, WithoutEffectsTheFrameIsWhite) {
  scratch->RemoveAll();
  CapturedStdout([] { device->LoadEffects(); });
  Render(0);
  testsupport::Texels image = ReadTarget(0);
  for (int y = 0; y < 720; y += 9) {
    for (int x = 0; x < 1280; x += 9) ExpectPixel(image, x, y, {1, 1, 1}, 0.0f, "no effects");
  }
  EXPECT_EQ(standin::ValidationErrors(), 0);
  RestoreEffects();
}

TEST_F(FrameTest, GeometryPassDrawsEveryInstanceOnceAndTheLightingPassOneInstance) {
  standin::ResetDrawLog();
  Render(0);
  ASSERT_EQ(standin::RecordedDrawCount(), 2);
  standin::DrawRecord geometry = standin::RecordedDraw(0), lighting = standin::RecordedDraw(1);
  EXPECT_EQ(geometry.vertexCountPerInstance, 36u);
  EXPECT_EQ(geometry.instanceCount, 256u);
  EXPECT_EQ(geometry.startVertex + geometry.startInstance, 0u);
  EXPECT_EQ(lighting.vertexCountPerInstance, 36u);
  EXPECT_EQ(lighting.instanceCount, 1u);
  EXPECT_EQ(lighting.startVertex + lighting.startInstance, 0u);
}

TEST_F(FrameTest, ThreeHundredFramesRaiseNoValidationError) {
  UINT64 firstFenceValue = device->fenceValue;
  for (int frame = 0; frame < 300; ++frame) Render(frame);
  EXPECT_EQ(standin::ValidationErrors(), 0);
  EXPECT_EQ(device->fenceValue, firstFenceValue + 2u * 300u);
}

}  // namespace
}  // namespace tessarok_test
