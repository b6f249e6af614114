// Which requirement an adapter is refused for: the first it lacks, in the order the
// stand-in needs them, with the version it has (and the one in use when a setting caps it).
#include <gtest/gtest.h>

#include <vector>

#include <d3d12/vulkan_requirements.h>

namespace tessarok_test {
namespace {

using standin::d3d12::AdapterSupport;

AdapterSupport Fitting(uint32_t version) {
  AdapterSupport support;
  support.name = "adapter";
  support.adapterVersion = version;
  support.apiVersion = version;
  support.graphicsQueue = true;
  support.dynamicRenderingExtension = version < VK_API_VERSION_1_3;
  support.extendedDynamicStateExtension = version < VK_API_VERSION_1_3;
  support.dynamicRendering = true;
  support.extendedDynamicState = true;
  support.timelineSemaphore = true;
  return support;
}

TEST(AdapterRequirementsTest, NamesTheFirstRequirementTheAdapterLacks) {
  struct Case {
    const char* what;
    AdapterSupport support;
    const char* lacking;
  };
  std::vector<Case> cases = {
      {"1.3 with all", Fitting(VK_API_VERSION_1_3), ""},
      {"1.2 with the extensions", Fitting(VK_API_VERSION_1_2), ""},
      {"1.1", Fitting(VK_API_VERSION_1_1), "Vulkan 1.2 (it has 1.1)"},
      {"1.3 used as 1.1", Fitting(VK_API_VERSION_1_3), "Vulkan 1.2 (it has 1.3, used as 1.1)"},
      {"no graphics queue", Fitting(VK_API_VERSION_1_3), "a graphics queue"},
      {"no timeline semaphores", Fitting(VK_API_VERSION_1_2), "timeline semaphores"},
      {"1.2 without dynamic rendering", Fitting(VK_API_VERSION_1_2),
       "dynamic rendering (Vulkan 1.3 or VK_KHR_dynamic_rendering)"},
      {"1.2 without extended dynamic state", Fitting(VK_API_VERSION_1_2),
       "extended dynamic state (Vulkan 1.3 or VK_EXT_extended_dynamic_state)"},
      {"neither queue nor dynamic rendering", Fitting(VK_API_VERSION_1_2), "a graphics queue"},
  };
  cases[3].support.apiVersion = VK_API_VERSION_1_1;
  cases[4].support.graphicsQueue = false;
  cases[5].support.timelineSemaphore = false;
  cases[6].support.dynamicRendering = cases[6].support.dynamicRenderingExtension = false;
  cases[7].support.extendedDynamicState = cases[7].support.extendedDynamicStateExtension = false;
  cases[8].support.graphicsQueue = false;
  cases[8].support.dynamicRendering = false;
  for (const Case& c : cases) {
    EXPECT_EQ(standin::d3d12::FirstLackingRequirement(c.support), c.lacking) << c.what;
  }
  EXPECT_TRUE(standin::d3d12::UsesVulkan13Core(Fitting(VK_API_VERSION_1_3)));
  EXPECT_FALSE(standin::d3d12::UsesVulkan13Core(Fitting(VK_API_VERSION_1_2)));
}

}  // namespace
}  // namespace tessarok_test
