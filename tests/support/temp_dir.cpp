/*
 * Temporary folders, working-directory scopes, a shell command runner and test file helpers;
 * RunTestsInFreshProcess builds its command line from RunCommand and ShellQuote.
 */
#include "support/temp_dir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "certavo-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so it needs the string's writable buffer.
    if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; open them up so removal succeeds.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        // Symlinked directories are skipped, so permissions change only inside the tree; errors go
        // to ec and are ignored.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
    }
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

ScopedChdir::ScopedChdir(const std::string& dir) {
    old_ = std::filesystem::current_path().string();
    // Throws std::filesystem::filesystem_error when dir cannot be entered.
    std::filesystem::current_path(dir);
}

ScopedChdir::~ScopedChdir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

int RunCommand(const std::string& commandLine, std::string* out) {
    std::string line = "(" + commandLine + ") < /dev/null";
    FILE* p = ::popen(line.c_str(), "r");
    if (p == nullptr) return -1;
    std::array<char, 4096> buf;
    std::string text;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
    // Only stdout is read; a command ended by a signal gives -1 while out still gets what it
    // printed.
    int status = ::pclose(p);
    if (out) *out = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunTestsInFreshProcess(const std::string& envName, const std::string& envValue, const std::string& filter,
                           std::string* out) {
    char self[PATH_MAX];
    // readlink does not end the text with a NUL, so the string is built from the returned length
    // n.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return -1;
    return RunCommand(envName + "=" + ShellQuote(envValue) + " " + ShellQuote(std::string(self, std::size_t(n))) +
                          " --gtest_filter=" + ShellQuote(filter) + " 2>&1",
                      out);
}

std::string ShellQuote(const std::string& arg) {
    std::string out = "'";
    for (char c : arg) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::string ReadTestFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteTestFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

void WriteOversizedFile(const std::string& path, const std::string& tail) {
    std::string line(63, 'x');
    line += '\n';
    std::string chunk;
    while (chunk.size() < 1024 * 1024) chunk += line;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Each line is 64 bytes, so the chunk is exactly 1 MiB (16384 lines) and 150 chunks make
    // kOversizedFileSize before tail is appended.
    for (std::size_t written = 0; written < kOversizedFileSize; written += chunk.size()) out << chunk;
    out << tail;
    if (!out.flush()) throw std::runtime_error("could not write " + path);
}
