#pragma once

#include <string>

// How a replacement of a CA file failed: the temporary file could not be created beside the target or the
// target may not be written (the old file was never opened for writing), or writing, flushing or renaming failed.
enum class ReplaceFailure { kNone, kOpen, kWrite };

// Replaces path by replace-by-rename (util/files.h), keeping an existing file's permission bits; a new file
// gets the usual 0666 less the umask. The old file stays whole on every failure.
ReplaceFailure ReplaceCaFile(const std::string& path, const std::string& bytes);
