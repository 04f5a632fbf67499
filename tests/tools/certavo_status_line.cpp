// Test-support window for the window tests: the program's status line alone, drawn as the program draws it.
//   certavo_status_line LEVEL TEXT
// Run from the program's folder: it takes the program's start-up appearance, profile (profiles/profile.json)
// and fonts, then draws only the status line, TEXT at LEVEL (0 information, 1 warning, 2 error, 3 success),
// in a window of the program's size titled "status line reference", until the window is closed. It prints
// "ready" once the third frame is shown (ImGui places windows in the frames after the first); a screenshot of
// its status line is then what the program's must equal when it shows that text. Writes no imgui.ini.
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup_ui.h"
#include "platform/startup.h"
#include "settings/app_state.h"
#include "ui/fonts.h"
#include "ui/status_bar.h"

int main(int argc, char** argv) {
    IgnoreBrokenPipes();
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LEVEL TEXT\n", argv[0]);
        return 2;
    }
    const int level = std::atoi(argv[1]);
    const std::string text = argv[2];
    if (!glfwInit()) return 1;
    GLFWwindow* window = glfwCreateWindow(2500, 1500, "status line reference", nullptr, nullptr);
    if (window == nullptr) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);

    // The program's order (app/main.cpp), so fonts, scale and style come out alike.
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ApplyDefaultAppearance();
    LoadStartupData();
    ApplyFontScale();
    LoadFonts(app.fontSize);
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 130");
    ImGui_ImplOpenGL3_CreateDeviceObjects();

    for (int frame = 1; !glfwWindowShouldClose(window); ++frame) {
        glfwPollEvents();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        DrawStatusBar(text, level);
        ImGui::Render();
        int width = 0, height = 0;
        glfwGetFramebufferSize(window, &width, &height);
        glViewport(0, 0, width, height);
        glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        if (frame == 3) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
