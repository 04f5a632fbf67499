/*
 * Tests how the current OpenSSL command is exported as a script file and how Windows-style command
 * chains are rewritten for POSIX shells. Each test starts and ends with a reset of the shared app
 * state. A test sets app.shellMode and app.opensslCommand, calls ExportScript on a path inside a
 * temporary directory, then checks the exact bytes written, the status text and level left in app,
 * and the file's permission bits. The fixture fixes the umask so the modes of new files are
 * predictable. Other tests check that a failed write leaves the old file and its directory as they
 * were, and that default names carry a timestamp and a per-shell extension.
 */
#include "generation/script_export.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <csignal>
#include <filesystem>
#include <string>

#include "settings/app_state.h"
#include "settings/kinds.h"
#include "support/app_reset.h"
#include "support/temp_dir.h"
#include "util/text_copy.h"

namespace {

// A chain in cmd.exe form: key generation, a deletion, a PKCS#12 export with a masked password,
// and a binary concatenation into a bundle. The bash and zsh cases expect every one of these
// pieces to be translated.
const std::string kMaskedChain =
    "openssl genrsa -out \"k.key\" 2048 && del \"cert.csr\" && openssl pkcs12 -export -out \"cert.pfx\" -inkey "
    "\"k.key\" -in \"cert.crt\" -passout pass:******** && copy /b \"k.key\" + \"cert.crt\" \"cert_bundle.pem\"";
// Expected POSIX form of kMaskedChain. del becomes rm -f --, the masked pass: source becomes an
// env: source, and copy /b a + b c becomes a removal of c followed by cat of a and b into c.
const std::string kMaskedChainPosix =
    "openssl genrsa -out \"k.key\" 2048 && rm -f -- \"cert.csr\" && openssl pkcs12 -export -out \"cert.pfx\" -inkey "
    "\"k.key\" -in \"cert.crt\" -passout env:CERTAVO_PFX_PASSWORD && rm -f -- \"cert_bundle.pem\" && cat -- "
    "\"k.key\" \"cert.crt\" > \"cert_bundle.pem\"";
// The trigger phrases appear only inside quoted arguments, so nothing may be translated; every
// shell mode must reproduce this text byte for byte.
const std::string kQuotedPhrases = "openssl req -new -subj \"/O=a && del \" -out \"-passout pass:******** && x\"";
// Bash and zsh scripts put this line before a chain that reads the password from the environment.
// The :? expansion makes the shell stop with the message when the variable is unset or empty.
const std::string kPasswordCheck =
    ": \"${CERTAVO_PFX_PASSWORD:?Set CERTAVO_PFX_PASSWORD to the PKCS#12 password first.}\"\n";

// The "Generated on" line holds the local time as "YYYY-MM-DD HH:MM:SS"; it is checked by form and replaced.
std::string WithStampChecked(std::string text) {
    const std::string marker = "Generated on ";
    const std::size_t at = text.find(marker);
    // Output without a stamp line, such as the unknown-mode header, is returned unchanged.
    if (at == std::string::npos) return text;
    const std::size_t stamp = at + marker.size();
    // Pattern of the stamp followed by its newline: each 'd' position must be a digit, and every
    // other character must match exactly.
    const std::string form = "dddd-dd-dd dd:dd:dd\n";
    EXPECT_GE(text.size(), stamp + form.size());
    // The bound on stamp + i stops a truncated text from being read past its end once the size
    // expectation has already failed.
    for (std::size_t i = 0; i < form.size() && stamp + i < text.size(); ++i) {
        const char ch = text[stamp + i];
        if (form[i] == 'd')
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(ch))) << text;
        else
            EXPECT_EQ(ch, form[i]) << text;
    }
    // Only the 19 stamp characters are replaced and the newline is kept, so the header reads
    // "Generated on TS\n", as the expected strings do.
    return text.replace(stamp, form.size() - 1, "TS");
}

class ScriptExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppState();
        // Fixes the mask so that the modes compared in FileModes do not depend on the environment
        // that runs the tests; the previous mask is restored in TearDown.
        oldMask = ::umask(022);
    }
    void TearDown() override {
        ::umask(oldMask);
        // Reset again so the next test starts from default settings.
        ResetAppState();
    }
    // Returns the permission bits, including setuid, setgid and sticky. A failed stat is reported
    // as a test failure and yields 0 from the zeroed struct.
    mode_t ModeOf(const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    }
    TempDir dir;
    mode_t oldMask = 0;
};

TEST_F(ScriptExportTest, BytesByModeAndCommand) {
    struct Case {
        int mode;
        std::string command;
        std::string bytes;
    };
    // The headers ExportScript writes for each mode, with the timestamp already replaced by TS.
    // The bash and zsh headers end with umask 077.
    const std::string bash = "#!/bin/bash\n# Auto-generated OpenSSL script\n# Generated on TS\numask 077\n";
    const std::string zsh = "#!/bin/zsh\n# Auto-generated OpenSSL Zsh script\n# Generated on TS\numask 077\n";
    const std::string cmd = "@echo off\nrem Auto-generated OpenSSL script\nrem Generated on TS\n";
    const std::string ps = "Write-Host \"Auto-generated OpenSSL PowerShell script\"\n# Generated on TS\n";
    // Header written for a shell mode with no known value.
    const std::string unknown = "// Unknown shell mode, defaulting to plain command\n";
    const std::string one = "openssl genrsa -out \"private.key\" 4096";
    // Each expected file is the header, then the password check where one applies, then a blank
    // line, the command and a newline. An empty command still yields the blank line and a final
    // newline. Only bash and zsh rewrite kMaskedChain and add the check; cmd, PowerShell and mode
    // 7 keep it as is.
    const Case cases[] = {
        {kShellCmd, one, cmd + "\n" + one + "\n"},
        {kShellCmd, "", cmd + "\n\n"},
        {kShellCmd, kMaskedChain, cmd + "\n" + kMaskedChain + "\n"},
        {kShellCmd, kQuotedPhrases, cmd + "\n" + kQuotedPhrases + "\n"},
        {kShellBash, one, bash + "\n" + one + "\n"},
        {kShellBash, "", bash + "\n\n"},
        {kShellBash, kMaskedChain, bash + kPasswordCheck + "\n" + kMaskedChainPosix + "\n"},
        {kShellBash, kQuotedPhrases, bash + "\n" + kQuotedPhrases + "\n"},
        {kShellPowerShell, one, ps + "\n" + one + "\n"},
        {kShellPowerShell, "", ps + "\n\n"},
        {kShellPowerShell, kMaskedChain, ps + "\n" + kMaskedChain + "\n"},
        {kShellPowerShell, kQuotedPhrases, ps + "\n" + kQuotedPhrases + "\n"},
        {kShellZsh, one, zsh + "\n" + one + "\n"},
        {kShellZsh, "", zsh + "\n\n"},
        {kShellZsh, kMaskedChain, zsh + kPasswordCheck + "\n" + kMaskedChainPosix + "\n"},
        {kShellZsh, kQuotedPhrases, zsh + "\n" + kQuotedPhrases + "\n"},
        {7, one, unknown + "\n" + one + "\n"},
        {7, "", unknown + "\n\n"},
        {7, kMaskedChain, unknown + "\n" + kMaskedChain + "\n"},
        {7, kQuotedPhrases, unknown + "\n" + kQuotedPhrases + "\n"},
    };
    const std::string path = dir / "script";
    WriteTestFile(path, std::string(5000, 'x'));  // an existing, longer file is replaced entirely
    // All cases write to the same path, so each export must replace the previous case's output
    // completely.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + ": " + c.command);
        app.shellMode = c.mode;
        // CopyBounded fills the fixed-size command buffer in app.
        CopyBounded(app.opensslCommand, c.command);
        EXPECT_TRUE(ExportScript(path));
        EXPECT_EQ(app.statusText, "Script exported to: " + path);
        EXPECT_EQ(app.statusLevel, kStatusSuccess);
        // The stamp is checked for form and replaced before the comparison.
        EXPECT_EQ(WithStampChecked(ReadTestFile(path)), c.bytes);
    }
}

TEST_F(ScriptExportTest, OnlyWholeCommandsAreTranslated) {
    struct Case {
        const char* command;
        const char* posix;
    };
    // Only a whole del or copy /b command is translated, at the start of the text or after "&& ",
    // and only when every path is quoted. A prefix such as xdel, an extra unquoted word, a missing
    // space after &&, or a phrase inside quotes leaves the text as it is. A copy /b with two
    // sources and no + is not translated either, while a single source with no + is translated.
    const Case cases[] = {
        {"del \"a\"", "rm -f -- \"a\""},
        {"x && del \"a b\" && y", "x && rm -f -- \"a b\" && y"},
        {"xdel \"a\"", "xdel \"a\""},
        {"del \"a\" b", "del \"a\" b"},
        {"del a", "del a"},
        {"x &&del \"a\"", "x &&del \"a\""},
        {"copy /b \"k\" + \"c\" \"b\"", "rm -f -- \"b\" && cat -- \"k\" \"c\" > \"b\""},
        {"copy /b \"k\" \"c\" \"b\"", "copy /b \"k\" \"c\" \"b\""},
        // The key alone, before a DER certificate is appended as PEM.
        {"copy /b \"k\" \"b\" && openssl x509 -inform DER -in \"c\" >> \"b\"",
         "rm -f -- \"b\" && cat -- \"k\" > \"b\" && openssl x509 -inform DER -in \"c\" >> \"b\""},
        {"copy /b \"k\" + \"b\"", "copy /b \"k\" + \"b\""},
        {"echo del \"a\"", "echo del \"a\""},
        {"x \"&& del \"a\"", "x \"&& del \"a\""},
        {"-passout pass:********x", "-passout pass:********x"},
        {"-passout pass:********", "-passout env:CERTAVO_PFX_PASSWORD"},
        {"del \"unclosed", "del \"unclosed"},
        {"openssl x509 -req -CA \"c\" -CAkey \"k y\" -out \"o\"",
         "openssl x509 -req -CA \"c\" -CAkey \"k y\" ${CERTAVO_CA_PASSWORD:+-passin} "
         "${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD} -out \"o\""},
        {"x -CAkey \"k\"",
         "x -CAkey \"k\" ${CERTAVO_CA_PASSWORD:+-passin} ${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD}"},
        {"x -CAkey k", "x -CAkey k"},
        {"x x-CAkey \"k\"", "x x-CAkey \"k\""},
        {"x \"-CAkey \"k\"", "x \"-CAkey \"k\""},
        // The PKCS#12 step that bundles the CA key reads it too; another key's -inkey stays as it is.
        {"x -CAkey \"k\" && p -inkey \"k\" -in \"c\"",
         "x -CAkey \"k\" ${CERTAVO_CA_PASSWORD:+-passin} ${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD} && p -inkey "
         "\"k\" ${CERTAVO_CA_PASSWORD:+-passin} ${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD} -in \"c\""},
        {"x -CAkey \"k\" && p -inkey \"e\"",
         "x -CAkey \"k\" ${CERTAVO_CA_PASSWORD:+-passin} ${CERTAVO_CA_PASSWORD:+env:CERTAVO_CA_PASSWORD} && p -inkey "
         "\"e\""},
        {"p -inkey \"k\"", "p -inkey \"k\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The masked pass: is rewritten only when the mask ends the token. A -CAkey with a quoted
        // path gets -passin words that expand to nothing when the CA password variable is unset.
        // An -inkey that names the same quoted path later in the chain gets them too.
        EXPECT_EQ(AdaptCommandForPosixShell(c.command), c.posix);
    }
}

TEST_F(ScriptExportTest, FileModes) {
    struct Case {
        int mode;
        mode_t created;
    };
    // New bash and zsh scripts are created executable (0755); the others, including the unknown
    // mode 9, are created 0644.
    const Case cases[] = {
        {kShellCmd, 0644}, {kShellBash, 0755}, {kShellPowerShell, 0644}, {kShellZsh, 0755}, {9, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string path = dir / ("new" + std::to_string(c.mode));
        app.shellMode = c.mode;
        ASSERT_TRUE(ExportScript(path));
        EXPECT_EQ(ModeOf(path), c.created);
        // An existing file keeps the mode the user gave it.
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        // Bash would create the file 0755, so exporting as bash again shows that an existing
        // file's mode is not reset.
        app.shellMode = kShellBash;
        ASSERT_TRUE(ExportScript(path));
        EXPECT_EQ(ModeOf(path), 0600u);
    }
}

TEST_F(ScriptExportTest, FailuresKeepTheOldFile) {
    std::filesystem::create_directory(dir / "folder");
    const std::string existing = dir / "existing.sh";
    struct Case {
        std::string path;
        bool limitFileSize;
    };
    // Four ways to fail: the path is a directory, its parent directory does not exist, the write
    // exceeds a 64-byte file-size limit, or the path is empty.
    const Case cases[] = {
        {dir / "folder", false}, {dir / "missing/cert_script.sh", false}, {existing, true}, {"", false}};
    // A 2000-character command makes the script far larger than the 64-byte limit.
    CopyBounded(app.opensslCommand, std::string(2000, 'a'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Rewritten for each case, so the check after the call sees only this case's effect.
        WriteTestFile(existing, "older contents");
        struct rlimit saved {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        if (c.limitFileSize) {
            // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default.
            // Ignoring the signal makes the write fail with an error instead.
            std::signal(SIGXFSZ, SIG_IGN);
            struct rlimit small = saved;
            small.rlim_cur = 64;
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // The limit is lifted right after the call, so the checks and later cases can write files
        // again.
        const bool ok = ExportScript(c.path);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_FALSE(ok);
        EXPECT_EQ(app.statusText, "Failed to write: " + c.path);
        EXPECT_EQ(app.statusLevel, kStatusError);
        // The old file keeps its contents even in the case where it was the target of the write.
        EXPECT_EQ(ReadTestFile(existing), "older contents");
    }
    // Nothing was left in the folder that was the target, and no missing parent was created.
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    // Nothing but the existing file and the folder: no temporary file is left behind.
    int entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++entries;
    }
    // The two entries are existing.sh and folder.
    EXPECT_EQ(entries, 2);
}

TEST_F(ScriptExportTest, DefaultNameHasTheTimeAndTheShellExtension) {
    for (bool unixShell : {true, false}) {
        const std::string name = MakeDefaultScriptName(unixShell);
        const std::string ext = unixShell ? ".sh" : ".bat";
        // Expected name: "build_", a 17-character stamp in the form YYYY-MM-DD_HHMMSS, then ".sh"
        // for Unix shells or ".bat" otherwise.
        ASSERT_EQ(name.size(), std::string("build_2026-01-02_030405").size() + ext.size()) << name;
        EXPECT_EQ(name.substr(0, 6), "build_");
        EXPECT_EQ(name.substr(name.size() - ext.size()), ext);
        // The stamp starts right after the 6-character "build_" prefix.
        const std::string stamp = name.substr(6, 17);
        for (std::size_t i = 0; i < stamp.size(); ++i) {
            // Dashes at positions 4 and 7, an underscore at 10, and digits everywhere else.
            if (i == 4 || i == 7)
                EXPECT_EQ(stamp[i], '-') << name;
            else if (i == 10)
                EXPECT_EQ(stamp[i], '_') << name;
            else
                EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[i]))) << name;
        }
    }
}

}  // namespace
