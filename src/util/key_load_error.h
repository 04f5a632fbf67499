#pragma once

#include <string>

// Explains a failed private-key read of path from the queued errors; always leaves the queue empty.
std::string DescribePrivateKeyLoadError(const std::string& path);
