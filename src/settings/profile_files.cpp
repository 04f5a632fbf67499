#include "settings/profile_files.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <system_error>

#include "settings/app_state.h"
#include "settings/profile_load.h"
#include "settings/status.h"
#include "util/file_replace.h"
#include "util/files.h"

namespace fs = std::filesystem;
using nlohmann::json;

// [SECTION] List and deletion
// [SECTION] Bundle
// [SECTION] Labels

namespace {

// Names of entries ending in exactly ".json"; a folder so named counts, a read error ends the folder quietly.
void CollectProfileNames(const char* folder, std::set<std::string>& names) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() == ".json") names.insert(p.filename().string());
    }
}

// ---- bundle ----

struct ZipDiscard {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;
struct ZipSourceFree {
    void operator()(zip_source_t* src) const { zip_source_free(src); }
};
using ZipSourcePtr = std::unique_ptr<zip_source_t, ZipSourceFree>;

const char* const kPasswordKeys[] = {"pfxPassword", "pfxPasswordEnc", "pkcs8PassEnc",
                                     "pkcs8Pass",   "caPasswordEnc",  "caPassword"};
const char* const kBundledFileKeys[] = {"certFilename",     "keyFilename",    "pubKeyFilename",
                                        "caPubKeyFilename", "caCertFilename", "caKeyFilename",
                                        "scriptFilename",   "cnfFilename",    "caCnfFilename"};

std::string BundlePathFor(const std::string& profilePath) {
    const fs::path p(profilePath);
    const std::string name = p.stem().string() + "_bundle.zip";
    return p.has_parent_path() ? (p.parent_path() / name).string() : name;
}

// Adds size bytes at data, which must outlive the archive's close, under name with the permission bits mode;
// false when libzip refuses. Unzip gives each file back with the mode its entry carries.
bool AddEntry(zip_t* za, const std::string& name, const void* data, std::size_t size, mode_t mode) {
    zip_source_t* src = zip_source_buffer(za, data, size, 0);
    if (src == nullptr) return false;
    const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(src);
        return false;
    }
    // An entry left with libzip's default 0666 would widen a key's mode: it goes rather than stays so.
    const zip_uint32_t attributes = static_cast<zip_uint32_t>(S_IFREG | (mode & 0777)) << 16;
    if (zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, attributes) != 0) {
        zip_delete(za, static_cast<zip_uint64_t>(index));
        return false;
    }
    return true;
}

// Exactly size bytes from fd into out, then the end of the file; false for a short read, an error or more bytes.
bool ReadExactly(int fd, unsigned char* out, std::size_t size) {
    std::size_t got = 0;
    for (;;) {
        unsigned char extra;
        const bool full = got == size;
        const ssize_t n = full ? ::read(fd, &extra, 1) : ::read(fd, out + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return full && n == 0;
        if (full) return false;
        got += static_cast<std::size_t>(n);
    }
}

// A regular file of at most the readers' size limit whose content is what its size says, with its permission
// bits from the same descriptor; else why not. Folders, FIFOs and devices are left out (a FIFO would hang the
// read), a larger file before anything is read (a sparse one may claim a terabyte), and so are files made up on
// reading, such as /proc/self/environ: they stat as regular files of size 0 (or 4096 under /sys) and would put
// the process's environment or the kernel's state into the bundle.
ReadFailure ReadBundledFile(const std::string& path, std::vector<unsigned char>& bytes, mode_t& mode) {
    bytes.clear();
    const int fd = OpenRegularFile(path);
    if (fd < 0) return ReadFailure::kOpen;
    struct stat st;
    ReadFailure failure = ReadFailure::kNone;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        failure = ReadFailure::kRead;
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxInspectedFileSize) {
        failure = ReadFailure::kTooLarge;
    } else {
        bytes.resize(static_cast<std::size_t>(st.st_size));
        if (!ReadExactly(fd, bytes.data(), bytes.size())) failure = ReadFailure::kRead;
    }
    ::close(fd);
    if (failure != ReadFailure::kNone) {
        bytes.clear();
        return failure;
    }
    mode = st.st_mode & 0777;
    return ReadFailure::kNone;
}

// The archive's bytes once zip_close has written them into the buffer source.
bool ReadSource(zip_source_t* src, std::string& out) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(src, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
    if (zip_source_open(src) != 0) return false;
    out.resize(st.size);
    const zip_int64_t n = st.size == 0 ? 0 : zip_source_read(src, &out[0], st.size);
    zip_source_close(src);
    return n == static_cast<zip_int64_t>(st.size);
}

enum class BuildResult { kOk, kCopyFailed, kZipFailed };

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The whole archive in memory: nothing outside the target is written, and a failure leaves no partial file. A
// named file with the profile's own file name would replace the password-free copy, and the profile itself under
// another name (a link) would carry its passwords, so either goes into leftOut instead; a file that is not read
// goes into unread, described as the readers describe it.
BuildResult BuildArchive(const std::string& profilePath, const std::string& copy, const std::vector<std::string>& files,
                         std::string& archive, std::vector<std::string>& leftOut, std::vector<std::string>& unread) {
    const std::string profileName = fs::path(profilePath).filename().string();
    zip_error_t ze;
    zip_error_init(&ze);
    ZipSourcePtr buffer(zip_source_buffer_create(nullptr, 0, 0, &ze));
    zip_error_fini(&ze);
    if (!buffer) return BuildResult::kZipFailed;
    zip_error_init(&ze);
    ZipPtr za(zip_open_from_source(buffer.get(), ZIP_CREATE | ZIP_TRUNCATE, &ze));
    zip_error_fini(&ze);
    if (!za) return BuildResult::kZipFailed;
    // The archive now owns one reference; ours keeps the buffer alive past zip_close.
    zip_source_keep(buffer.get());

    if (!AddEntry(za.get(), profileName, copy.data(), copy.size(), kSecretFileMode)) return BuildResult::kCopyFailed;
    std::deque<std::vector<unsigned char>> contents;  // stable addresses until the close
    for (const std::string& file : files) {
        const std::string name = fs::path(file).filename().string();
        if (name == profileName || SameFile(file, profilePath)) {
            if (std::find(leftOut.begin(), leftOut.end(), file) == leftOut.end()) leftOut.push_back(file);
            continue;
        }
        std::vector<unsigned char> bytes;
        mode_t mode = 0;
        const ReadFailure failure = ReadBundledFile(file, bytes, mode);
        if (failure != ReadFailure::kNone) {
            const std::string why = DescribeReadFailure(file, failure);
            if (std::find(unread.begin(), unread.end(), why) == unread.end()) unread.push_back(why);
            continue;
        }
        contents.push_back(std::move(bytes));
        AddEntry(za.get(), name, contents.back().data(), contents.back().size(), mode);
    }
    if (zip_close(za.get()) != 0) return BuildResult::kZipFailed;
    za.release();
    return ReadSource(buffer.get(), archive) ? BuildResult::kOk : BuildResult::kZipFailed;
}

// ---- labels ----

enum class Summary { kNotOpened, kUnparsed, kRead };

// Description and timestamp of a profile file; a value of another type counts as absent.
Summary ReadSummary(const std::string& path, std::string& description, std::string& timestamp) {
    std::string text;
    if (ReadProfileFile(path, text) != ProfileReadResult::kOk) return Summary::kNotOpened;
    try {
        // The first value, as the loader reads it.
        std::istringstream in(text);
        json profile;
        in >> profile;
        if (profile.is_object()) {
            auto d = profile.find("description");
            if (d != profile.end() && d->is_string()) description = d->get<std::string>();
            auto t = profile.find("timestamp");
            if (t != profile.end() && t->is_string()) timestamp = t->get<std::string>();
        }
    } catch (const std::exception&) {
        return Summary::kUnparsed;
    }
    return Summary::kRead;
}

std::string LabelFrom(const std::string& name, const std::string& path) {
    std::string description, timestamp;
    if (ReadSummary(path, description, timestamp) != Summary::kRead) return name;
    return FormatProfileLabel(name, description, timestamp);
}

}  // namespace

// -------------------------------------------------------------------------------------------------------------------
// [SECTION] List and deletion
// -------------------------------------------------------------------------------------------------------------------

void ListProfiles() {
    const bool hadSelection =
        app.selectedProfileIndex >= 0 && app.selectedProfileIndex < static_cast<int>(app.profileNames.size());
    const std::string selected = hadSelection ? app.profileNames[app.selectedProfileIndex] : std::string();
    std::set<std::string> names;
    CollectProfileNames(".", names);
    CollectProfileNames("profiles", names);
    app.profileNames.assign(names.begin(), names.end());
    if (app.profileNames.empty()) app.profileNames.push_back(kNoProfileFound);

    auto found = std::find(app.profileNames.begin(), app.profileNames.end(), selected);
    if (hadSelection && found != app.profileNames.end())
        app.selectedProfileIndex = static_cast<int>(found - app.profileNames.begin());
    else
        app.selectedProfileIndex =
            std::clamp(app.selectedProfileIndex, 0, static_cast<int>(app.profileNames.size()) - 1);
}

void DeleteProfile() {
    const std::string path = app.profilePath;
    std::error_code ec;
    const bool exists = fs::exists(path, ec);
    if (ec) {
        SetOutputAndStatus("Failed to delete profile:\n" + ec.message(), kStatusError);
    } else if (!exists) {
        SetOutputAndStatus("File not found: " + path, kStatusError);
    } else if (fs::remove(path, ec), ec) {
        SetOutputAndStatus("Failed to delete profile:\n" + ec.message(), kStatusError);
    } else {
        SetOutputAndStatus("Deleted profile: " + path, kStatusSuccess);
    }
    ListProfiles();
}

// -------------------------------------------------------------------------------------------------------------------
// [SECTION] Bundle
// -------------------------------------------------------------------------------------------------------------------

void AddProfileFileToBundle(const json& profile, std::vector<std::string>& files, const char* key) {
    auto it = profile.find(key);
    if (it == profile.end()) return;
    const std::string path = it->get<std::string>();
    if (!path.empty() && FileExists(path)) files.push_back(path);
}

void ExportProfileBundle(const std::string& path) {
    const std::string archivePath = BundlePathFor(path);
    std::string copy;
    std::vector<std::string> files;
    try {
        // Strict: text after the object fails the export. A file that cannot be read parses as empty input.
        std::string text;
        if (ReadProfileFile(path, text) == ProfileReadResult::kTooLarge) {
            SetOutputAndStatus("Failed to parse profile: " + DescribeFileTooLarge(path, kMaxProfileFileSize), kStatusError);
            return;
        }
        json profile = json::parse(text);
        for (const char* key : kPasswordKeys) profile.erase(key);
        copy = profile.dump(4);
        for (const char* key : kBundledFileKeys) AddProfileFileToBundle(profile, files, key);
    } catch (const std::exception& e) {
        SetOutputAndStatus(std::string("Failed to parse profile: ") + e.what(), kStatusError);
        return;
    }
    std::string archive;
    std::vector<std::string> leftOut, unread;
    switch (BuildArchive(path, copy, files, archive, leftOut, unread)) {
        case BuildResult::kOk:
            break;
        case BuildResult::kCopyFailed:
            SetOutputAndStatus("Cannot write sanitized profile copy for export.", kStatusError);
            return;
        case BuildResult::kZipFailed:
            SetOutputAndStatus("Cannot create zip: " + archivePath, kStatusError);
            return;
    }
    // Keys may be inside: owner-only, and a failed write leaves the old archive whole.
    std::string err;
    if (!WriteSecretFile(archivePath, archive, err)) {
        SetOutputAndStatus("Cannot create zip: " + archivePath, kStatusError);
        return;
    }
    std::string message = "Exported: " + archivePath;
    auto listLeftOut = [&message](const char* why, const std::vector<std::string>& items) {
        if (items.empty()) return;
        message += std::string(" (left out, ") + why + ": ";
        for (std::size_t i = 0; i < items.size(); ++i) message += (i == 0 ? "" : ", ") + items[i];
        message += ")";
    };
    listLeftOut("to keep the profile copy password-free", leftOut);
    listLeftOut("cannot be read", unread);
    // A file the profile names that is missing from the bundle is not a plain success.
    SetOutputAndStatus(message, unread.empty() ? kStatusSuccess : kStatusWarning);
}

// -------------------------------------------------------------------------------------------------------------------
// [SECTION] Labels
// -------------------------------------------------------------------------------------------------------------------

std::string FormatProfileLabel(const std::string& name, const std::string& description, const std::string& timestamp) {
    std::string label = name;
    if (!description.empty()) label += " - " + description;
    if (!timestamp.empty()) label += " (" + timestamp + ")";
    return label;
}

std::string ProfilePreviewLabel(const std::string& name) {
    std::string description, timestamp;
    Summary s = ReadSummary(name, description, timestamp);
    if (s == Summary::kNotOpened) s = ReadSummary("profiles/" + name, description, timestamp);
    return s == Summary::kRead ? FormatProfileLabel(name, description, timestamp) : name;
}

std::string ProfileFileForName(const std::string& name) {
    const std::string inProfiles = "profiles/" + name;
    if (name == kNoProfileFound || FileExists(inProfiles) || !FileExists(name)) return inProfiles;
    return name;
}

std::string ProfileItemLabel(const std::string& name) { return LabelFrom(name, ProfileFileForName(name)); }
