/*
 * Formats GLFW's runtime version as dotted text, for example 3, 4, 0 as "3.4.0", for
 * SetWindowLibraryVersion.
 */
#include "app/glfw_version.h"

#include <GLFW/glfw3.h>

#include <string>

#include "ui/versions.h"

void InstallWindowLibraryVersion() {
    int major = 0, minor = 0, revision = 0;
    glfwGetVersion(&major, &minor, &revision);
    SetWindowLibraryVersion(std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(revision));
}
