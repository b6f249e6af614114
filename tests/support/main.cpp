// The main of every test binary: GoogleTest's, plus a check at the end of the run that a
// binary run with TESSAROK_VULKAN_VALIDATION=1 had the Khronos validation layer beneath
// every device it made. Without it the layer's findings would silently go unseen.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstdlib>
#include <cstring>

namespace {

bool LayerExpected() {
  const char* value = std::getenv("TESSAROK_VULKAN_VALIDATION");
  return value && std::strcmp(value, "1") == 0;
}

class ValidationLayerCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!LayerExpected() || standin::VulkanDevicesCreated() == 0) return;
    EXPECT_TRUE(standin::VulkanValidationActive())
        << "TESSAROK_VULKAN_VALIDATION=1, but the Vulkan validation layer was not beneath every one of the "
        << standin::VulkanDevicesCreated() << " devices made (is vulkan-validationlayers installed?)";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ValidationLayerCheck);
  return RUN_ALL_TESTS();
}
