#pragma once

#include <string>

// Explains a failed private-key read of path from the queued errors; always leaves the queue empty.
std::string DescribePrivateKeyLoadError(const std::string& path);
// True when reason is DescribePrivateKeyLoadError's wrong-password sentence: the pass phrase given (or none, for an
// encrypted key) did not open the key, rather than a file that holds no usable key.
bool IsWrongPasswordReason(const std::string& reason);
