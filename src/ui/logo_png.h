// The project's logo (resources/logo.png, made by scripts/make_logo), embedded by the build.
#pragma once

#include <cstddef>

extern const unsigned char kLogoPng[];
extern const std::size_t kLogoPngSize;
