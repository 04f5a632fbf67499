// The GL provider over a real (hidden, software-rendered) GLFW context: the texts the tabs show and the
// logo's texture. Run under Xvfb by ctest (e2e_gl_provider).
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <stb/stb_image.h>

#include <string>

#include "ui/gl_seam.h"
#include "ui/logo_png.h"

namespace {

class GlProviderE2e : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(glfwInit(), GLFW_TRUE) << "no display";
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window_ = glfwCreateWindow(64, 64, "gl provider test", nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        glfwMakeContextCurrent(window_);
    }
    void TearDown() override {
        SetGlProvider(NoGlProvider());
        if (window_ != nullptr) glfwDestroyWindow(window_);
        glfwTerminate();
    }
    GLFWwindow* window_ = nullptr;
};

TEST_F(GlProviderE2e, ReportsTheContextAndMakesTheLogoTexture) {
    EXPECT_EQ(GlVersionText(), "unavailable");  // the default answers until the provider is installed
    SetGlProvider(OpenGlProvider());
    ASSERT_TRUE(GlAvailable());
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(GlVersionText(), version);
    EXPECT_FALSE(GlRendererText().empty());
    EXPECT_NE(GlRendererText(), "Unknown");
    GlVideoMemoryMiB();  // whatever the driver reports; it must not fail

    int w = 0, h = 0, channels = 0;
    unsigned char* pixels = stbi_load_from_memory(kLogoPng, static_cast<int>(kLogoPngSize), &w, &h, &channels, 4);
    ASSERT_NE(pixels, nullptr);
    const unsigned int texture = GlCreateRgbaTexture(pixels, w, h);
    stbi_image_free(pixels);
    EXPECT_NE(texture, 0u);
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(GlCreateRgbaTexture(nullptr, 0, 0), 0u);
}

}  // namespace
