/*
 * Starts the application in a fixed order: the --version check, then the locale, folder and
 * library version, then a GLFW window with its context, then the ImGui context with appearance,
 * profile data and fonts, then the OpenSSL configuration and providers, and finally the frame loop
 * until the window closes. LoadStartupData makes no libcrypto call, so ExportOpenSslConf is still
 * the first one. LoadProviders and InitCryptoState come after it. History is saved before the
 * backends, the context and the window are torn down.
 */
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <string>

#include "app/gl_fonts.h"
#include "app/glfw_version.h"
#include "app/startup.h"
#include "app/startup_ui.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "settings/history.h"
#include "ui/fonts.h"
#include "ui/gl_seam.h"
#include "ui/main_window.h"

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (IsVersionMode(argc, argv)) {
        PrintVersion(stdout);
        return 0;
    }

    SetTimeLocale();
    EnterExeDir();
    InstallWindowLibraryVersion();

    if (!glfwInit()) {
        std::fprintf(stderr, "Failed to initialize GLFW\n");
        return -1;
    }
    GLFWwindow* window = glfwCreateWindow(2500, 1500, windowTitle.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::fprintf(stderr, "Failed to create GLFW window\n");
        glfwTerminate();
        return -1;
    }
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    // Set only after the context is current, since the provider's Available checks for a current
    // context.
    SetGlProvider(OpenGlProvider());

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ApplyDefaultAppearance();
    LoadStartupData();
    ApplyFontScale();
    LoadFonts(app.fontSize);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    // Made once here, so a font rebuild before the first frame re-creates only the font texture and the
    // first NewFrame does not make a second one.
    ImGui_ImplOpenGL3_CreateDeviceObjects();

    ExportOpenSslConf();
    std::string err;
    // A provider failure prints its message and ends with exit code 1.
    if (!LoadProviders(err)) {
        std::fputs(err.c_str(), stderr);
        return 1;
    }
    InitCryptoState();

    while (!glfwWindowShouldClose(window)) {
        // Checked before NewFrame, so the font texture is rebuilt between frames, as ReloadFonts
        // requires.
        if (app.fontsDirty) {
            ReloadFonts(app.fontSize);
            app.fontsDirty = false;
        }
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        RenderGUI();
        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
    }

    SaveHistory();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
