// The main of every test binary: GoogleTest's, plus checks at the end of the run that a
// binary run with TESSAROK_VULKAN_VALIDATION=1 had the Khronos validation layer beneath
// every device it made (without it the layer's findings would silently go unseen), and that
// one run with TESSAROK_VULKAN_API=1.2 made every device on the 1.2 path, the extensions.
#include <gtest/gtest.h>
#include <standin.h>

#include <cstdlib>
#include <cstring>

namespace {

bool IsSet(const char* name, const char* wanted) {
  const char* value = std::getenv(name);
  return value && std::strcmp(value, wanted) == 0;
}

bool LayerExpected() { return IsSet("TESSAROK_VULKAN_VALIDATION", "1"); }

class ValidationLayerCheck : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!LayerExpected() || standin::VulkanDevicesCreated() == 0) return;
    EXPECT_TRUE(standin::VulkanValidationActive())
        << "TESSAROK_VULKAN_VALIDATION=1, but the Vulkan validation layer was not beneath every one of the "
        << standin::VulkanDevicesCreated() << " devices made (is vulkan-validationlayers installed?)";
  }
};

class Vulkan12Check : public ::testing::Environment {
 public:
  void TearDown() override {
    if (!IsSet("TESSAROK_VULKAN_API", "1.2")) return;
    EXPECT_GT(standin::VulkanDevicesCreated(), 0) << "TESSAROK_VULKAN_API=1.2, but no device was made";
    EXPECT_EQ(standin::VulkanDevicesOnExtensions(), standin::VulkanDevicesCreated())
        << "TESSAROK_VULKAN_API=1.2, but not every device took its 1.3 commands from the extensions";
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new ValidationLayerCheck);
  ::testing::AddGlobalTestEnvironment(new Vulkan12Check);
  return RUN_ALL_TESTS();
}
