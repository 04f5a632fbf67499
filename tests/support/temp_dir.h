#pragma once

#include <cstddef>
#include <string>

// A fresh folder under the system's temp dir, removed with everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Makes dir the working directory for the object's lifetime.
class ScopedChdir {
public:
    explicit ScopedChdir(const std::string& dir);
    ~ScopedChdir();
    ScopedChdir(const ScopedChdir&) = delete;
    ScopedChdir& operator=(const ScopedChdir&) = delete;

private:
    std::string old_;
};

// Runs a shell command line with stdin closed; returns its exit status and fills out with stdout.
int RunCommand(const std::string& commandLine, std::string* out = nullptr);
// Runs this test program again in a fresh process, with envName=envValue added to the environment and only the
// tests that filter selects; returns its exit status, out gets standard output and error together.
int RunTestsInFreshProcess(const std::string& envName, const std::string& envValue, const std::string& filter,
                           std::string* out);
// One shell word, single-quoted, for command lines built in tests.
std::string ShellQuote(const std::string& arg);
std::string ReadTestFile(const std::string& path);
void WriteTestFile(const std::string& path, const std::string& text);
// Size of the oversized input files the inspectors and the Verify tab must refuse at once.
constexpr std::size_t kOversizedFileSize = 150u * 1024 * 1024;
// A file of kOversizedFileSize bytes and tail: text lines without any PEM begin line, then tail, written in
// chunks (the readers skip such lines, so tail is what a reader without a size bound would find).
void WriteOversizedFile(const std::string& path, const std::string& tail);
