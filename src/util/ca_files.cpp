#include "util/ca_files.h"

#include "util/files.h"

ReplaceFailure ReplaceCaFile(const std::string& linkOrPath, const std::string& bytes) {
    std::string err;
    if (WriteFileAtomic(linkOrPath, bytes, kPublicFileMode, err)) return ReplaceFailure::kNone;
    return IsOpenFailure(err) ? ReplaceFailure::kOpen : ReplaceFailure::kWrite;
}
