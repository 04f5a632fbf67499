// The windowing library's version for the About tab, from the executable's layer: the drawing layer links
// no GLFW.
#pragma once

// glfwGetVersion as "major.minor.revision" into SetWindowLibraryVersion (ui/versions.h). Needs neither
// glfwInit nor a window.
void InstallWindowLibraryVersion();
