// Telling a GPU's OpenGL from a software rasteriser's by the renderer string the driver reports.
#include <gtest/gtest.h>

#include "window/RendererChoice.h"

namespace bh::test {
namespace {

TEST(RendererChoiceTest, SoftwareRasterisersAreToldFromGpus) {
    const std::pair<const char*, bool> cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Mesa X11 Software Rasterizer", true},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)", false},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"NVIDIA GeForce GTX 1060/PCIe/SSE2", false},
        {"", false},
    };
    for (const auto& [name, software] : cases) EXPECT_EQ(window::IsSoftwareRasteriser(name), software) << name;
}

}  // namespace
}  // namespace bh::test
