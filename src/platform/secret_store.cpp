/*
 * Encrypts small secrets with AES-256-GCM under a per-user 32-byte key kept in a file in the
 * user's config folder. ProtectSecret reads that key, or creates it when the file is absent. Its
 * blob is one version byte, a 12-byte nonce, ciphertext as long as the input and a 16-byte tag.
 * UnprotectSecret reverses this and never creates a key. The caller's entropy bytes are
 * authenticated but not stored, so both calls need the same entropy.
 */
#include "platform/secret_store.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/file_replace.h"
#include "util/openssl_errors.h"
#include "util/ossl_ptr.h"

namespace {

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr unsigned char kBlobVersion = 0x01;

// The key only ever sits in this buffer, wiped when it goes.
struct SecretKey {
    unsigned char bytes[kKeySize] = {};
    ~SecretKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

enum class KeyRead { kOk, kMissing, kRefused };

std::string HomeFolder() {
    const char* home = std::getenv("HOME");
    // HOME is used only when absolute. Otherwise the password database entry for the real user is
    // used, and "" when neither is absolute.
    if (home != nullptr && home[0] == '/') return home;
    const passwd* pw = ::getpwuid(::getuid());
    if (pw != nullptr && pw->pw_dir != nullptr && pw->pw_dir[0] == '/') return pw->pw_dir;
    return "";
}

std::string ParentOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Every missing folder on the way is created owner-only; existing ones are left as they are.
bool MakeFolders(const std::string& dir) {
    // Starting at 1 skips the root itself; for "/a/b", mkdir runs on "/a" and then on "/a/b".
    for (std::size_t pos = 1; pos <= dir.size(); ++pos) {
        if (pos != dir.size() && dir[pos] != '/') continue;
        const std::string prefix = dir.substr(0, pos);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    struct stat st {};
    // EEXIST also comes from a plain file of that name, so the final check requires a directory.
    return ::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The key file must be a regular file of ours, owner-only, exactly the key's size; a link is never followed.
KeyRead ReadKey(const std::string& path, SecretKey& key) {
    // O_NOFOLLOW makes a symlink fail to open, which counts as refused. O_NONBLOCK keeps a FIFO at
    // this path from blocking the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? KeyRead::kMissing : KeyRead::kRefused;
    struct stat st {};
    // A key file with any other owner, mode or size is refused rather than replaced.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0 &&
              st.st_size == static_cast<off_t>(kKeySize);
    std::size_t got = 0;
    while (ok && got < kKeySize) {
        ssize_t n = ::read(fd, key.bytes + got, kKeySize - got);
        if (n < 0 && errno == EINTR) continue;
        // End of file before 32 bytes also refuses the key.
        if (n <= 0)
            ok = false;
        else
            got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return ok ? KeyRead::kOk : KeyRead::kRefused;
}

// The key is written whole to the key's own private temporary file and only then linked under its name, so no
// reader ever sees a partial key and a crash leaves no copy of it behind for good; when another process linked
// first, its key is the one used.
bool CreateKey(const std::string& path, SecretKey& key) {
    if (!MakeFolders(ParentOf(path))) return false;
    if (RAND_bytes(key.bytes, static_cast<int>(kKeySize)) != 1) return false;
    bool existed = false;
    if (CreateFileWhole(path, key.bytes, kKeySize, 0600, existed)) return true;
    // When creation fails because the file now exists, the freshly drawn random bytes are
    // overwritten by the key read from that file.
    return existed && ReadKey(path, key) == KeyRead::kOk;
}

}  // namespace

std::string SecretKeyPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rule: a relative value is ignored.
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        base = HomeFolder();
        if (base.empty()) return "";
        base += "/.config";
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    return base + "/certavo/secret.key";
}

bool ProtectSecret(const unsigned char* data, std::size_t size, const unsigned char* entropy, std::size_t entropySize,
                   std::vector<unsigned char>& blob) {
    blob.clear();
    // Keeps the int casts handed to OpenSSL below in range.
    if (size > INT_MAX - kKeySize || entropySize > INT_MAX) return false;
    const std::string path = SecretKeyPath();
    if (path.empty()) return false;
    SecretKey key;
    const KeyRead read = ReadKey(path, key);
    // An unacceptable key file fails here instead of being replaced, since blobs made under it
    // could no longer be opened.
    if (read == KeyRead::kRefused) return false;
    if (read == KeyRead::kMissing && !CreateKey(path, key)) return false;

    ScopedErrMark mark;
    // For a 10-byte secret, the blob is 1 + 12 + 10 + 16 = 39 bytes.
    std::vector<unsigned char> out(1 + kNonceSize + size + kTagSize);
    out[0] = kBlobVersion;
    unsigned char* nonce = out.data() + 1;
    unsigned char* cipherText = nonce + kNonceSize;
    if (RAND_bytes(nonce, static_cast<int>(kNonceSize)) != 1) return false;
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0, finalLen = 0;
    // The update with a null output feeds entropy as additional authenticated data, which must
    // come before the plaintext. GCM output must equal the input length exactly, and the tag is
    // appended after the ciphertext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, entropy, static_cast<int>(entropySize)) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipherText, &len, data, static_cast<int>(size)) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipherText + len, &finalLen) != 1 ||
        static_cast<std::size_t>(len + finalLen) != size ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize), cipherText + size) != 1)
        return false;
    // blob changes only on success and stays empty after any failure.
    blob.swap(out);
    return true;
}

bool UnprotectSecret(const std::vector<unsigned char>& blob, const unsigned char* entropy, std::size_t entropySize,
                     std::vector<unsigned char>& plain) {
    plain.clear();
    // 29 bytes is the smallest valid blob, one holding an empty secret.
    if (blob.size() < 1 + kNonceSize + kTagSize || blob[0] != kBlobVersion) return false;
    if (blob.size() > INT_MAX || entropySize > INT_MAX) return false;
    const std::string path = SecretKeyPath();
    if (path.empty()) return false;
    SecretKey key;
    if (ReadKey(path, key) != KeyRead::kOk) return false;

    ScopedErrMark mark;
    const unsigned char* nonce = blob.data() + 1;
    const unsigned char* cipherText = nonce + kNonceSize;
    const std::size_t size = blob.size() - 1 - kNonceSize - kTagSize;
    unsigned char tag[kTagSize];
    // SET_TAG takes a non-const pointer, so the tag is copied out of the const blob.
    std::memcpy(tag, cipherText + size, kTagSize);
    std::vector<unsigned char> out(size + kKeySize);  // room for the final block, never used by GCM
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    int len = 0, finalLen = 0;
    // DecryptFinal checks the tag set just before it, so a wrong key, different entropy or an
    // altered blob fails at that step.
    const bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), nullptr, &len, entropy, static_cast<int>(entropySize)) == 1 &&
                    EVP_DecryptUpdate(ctx.get(), out.data(), &len, cipherText, static_cast<int>(size)) == 1 &&
                    EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
                    EVP_DecryptFinal_ex(ctx.get(), out.data() + len, &finalLen) == 1;
    if (!ok) {
        // Plaintext already written by the update is wiped before returning false.
        OPENSSL_cleanse(out.data(), out.size());
        return false;
    }
    out.resize(static_cast<std::size_t>(len + finalLen));
    plain.swap(out);
    return true;
}
