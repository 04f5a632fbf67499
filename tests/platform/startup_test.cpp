// Every program of the system survives a reader that goes away: a write into a pipe or FIFO without a reader
// fails, and is reported, instead of ending the process.
#include "platform/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Starts program with args, standard output and error on out, standard input closed. SIGPIPE is set back to its
// default first, so only what the program itself does about it counts.
pid_t Spawn(const std::string& program, const std::vector<std::string>& args, int out) {
    const pid_t child = ::fork();
    if (child != 0) return child;
    std::signal(SIGPIPE, SIG_DFL);
    const int nothing = ::open("/dev/null", O_RDONLY);
    ::dup2(nothing, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

int Reap(pid_t child) {
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// Whether child has ended, leaving it for Reap to collect.
bool Ended(pid_t child) {
    siginfo_t info{};
    return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == child;
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + ::strsignal(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status));
}

TEST(IgnoreBrokenPipes, NoProgramDiesWritingToAPipeWithoutReader) {
    const std::string bin = CERTAVO_BIN_DIR;
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    // Each one writes at once: its version, its usage or its findings.
    std::vector<Case> cases = {{bin + "/certavo", {"--version"}}};
    for (const char* tool :
         {"certavo_ca_flow", "certavo_cnf_section", "certavo_csr_probe", "certavo_help_tables", "certavo_script_export",
          "certavo_startup_probe", "certavo_status_line", "certavo_util_probe", "certavo_verify_chain",
          "certavo_write_samples"})
        cases.push_back({bin + "/../tests/" + tool, {}});
    // Built only where the benchmark library is installed.
    if (fs::exists(bin + "/../bench/certavo_inspect_json"))
        cases.push_back({bin + "/../bench/certavo_inspect_json", {}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        ASSERT_TRUE(fs::exists(c.program));
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ::close(fds[0]);
        const pid_t child = Spawn(c.program, c.args, fds[1]);
        ASSERT_GT(child, 0);
        ::close(fds[1]);
        const int status = Reap(child);
        EXPECT_FALSE(WIFSIGNALED(status)) << Describe(status);
    }
}

// Only a hang ends a wait: a loaded machine may take long over what is awaited.
constexpr auto kHangDeadline = std::chrono::seconds(120);

// Writes all of text into fd (non-blocking) while child runs; false when child ended first or it hangs.
bool FeedWhileRunning(int fd, const std::string& text, pid_t child) {
    std::size_t done = 0;
    for (const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
         done < text.size() && std::chrono::steady_clock::now() < deadline;) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        if (Ended(child)) return false;
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 1);
    }
    return done == text.size();
}

// Reads one byte from fd, but only after the program has read all that was fed to it, so the byte is one it
// wrote; false when child ended first or it hangs.
bool TakeOneByte(int fd, pid_t child) {
    bool drained = false;
    for (const auto deadline = std::chrono::steady_clock::now() + kHangDeadline;
         std::chrono::steady_clock::now() < deadline;) {
        int queued = 0;
        if (!drained) drained = ::ioctl(fd, FIONREAD, &queued) == 0 && queued == 0;
        char byte = 0;
        if (drained && ::read(fd, &byte, 1) == 1) return true;
        if (Ended(child)) return false;
        ::usleep(1000);
    }
    return false;
}

// The .cnf Editor's save of a large text into a FIFO whose reader takes one byte and leaves.
TEST(IgnoreBrokenPipes, SaveIntoAFifoWhoseReaderLeavesIsAFailedSave) {
    TempDir dir;
    const std::string fifo = dir / "x.cnf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // More than a pipe holds, so the save is still writing when the reader leaves.
    std::string text = "[ leaf ]\nkeyUsage = digitalSignature\n[ filler ]\n";
    for (int i = 0; text.size() < 300 * 1024; ++i) text += "name" + std::to_string(i) + " = a value of filler\n";

    // This reader stays open while the program loads the text, so its save finds a reader and writes.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    int out[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    const pid_t child = Spawn(std::string(CERTAVO_BIN_DIR) + "/../tests/certavo_cnf_section", {fifo, "leaf"}, out[1]);
    ASSERT_GT(child, 0);
    ::close(out[1]);
    const bool fed = FeedWhileRunning(writer, text, child);
    ::close(writer);
    const bool took = fed && TakeOneByte(reader, child);
    ::close(reader);

    std::string output;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) != 0;)
        if (n > 0)
            output.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            break;
    ::close(out[0]);
    const int status = Reap(child);
    EXPECT_TRUE(fed && took) << output;
    ASSERT_TRUE(WIFEXITED(status)) << Describe(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << output;
    EXPECT_EQ(output, "Failed to write: " + fifo + "\n");
    EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo);
}

}  // namespace
