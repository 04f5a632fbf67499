// The generation pipeline behind the runner's certificate flows: a key of the selected type, a certificate
// with a configuration section's extensions, and the key, public-key, certificate, PKCS#12 and PEM-bundle
// files. The self-signed branch lives here; the CA branch (ca_signed.h) reuses the pieces declared below, and
// generate.h starts every run and picks the branch.
// Reports: RunSelfSignedBranch sets the status line; the pieces declared below it only set err.
#pragma once

#include <openssl/conf.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "settings/status.h"
#include "util/write_targets.h"

// The objects of one run. Each field holds its own reference (raised where two fields name one object).
struct GenerationContext {
    EVP_PKEY* caPkeyRef = nullptr;
    EVP_PKEY* eePkey = nullptr;
    EVP_PKEY* caPkey = nullptr;
    EVP_PKEY* signPkey = nullptr;
    X509* caCert = nullptr;
    X509* eeCert = nullptr;
    X509* issuerCert = nullptr;
    X509_REQ* req = nullptr;
};

// Frees req, eeCert, caCert, issuerCert, then caPkeyRef, eePkey, caPkey, signPkey, and zeroes the record.
void ReleaseGenerationContext(GenerationContext& ctx);

// Owns the context of one run: ReleaseGenerationContext runs on every path out of it.
struct ScopedGenerationContext {
    ScopedGenerationContext() = default;
    ~ScopedGenerationContext() { ReleaseGenerationContext(ctx); }
    ScopedGenerationContext(const ScopedGenerationContext&) = delete;
    ScopedGenerationContext& operator=(const ScopedGenerationContext&) = delete;
    GenerationContext ctx;
};

// The arguments of one run, in the runner's order, and what the start of the run works out from them.
struct GenerationArgs {
    std::string keyFile;
    std::string caKeyFile;
    std::string pubKeyFile;
    std::string caPubKeyFile;
    std::string certFile;
    std::string caCertFile;
    std::string subject;
    std::string caSubject;
    int rsaBits = 0;
    int certDays = 0;
    int caDays = 0;
    std::string pfxFile;
    std::string pfxPassword;
    std::string section;
    // Set by the start of the run.
    bool pkcs12On = false;
    std::string cnfPath;
};

// The self-signed branch (certificate types 0-2), run by GenerateKeysAndCertificates (generate.h) with its loaded
// configuration. Same contract: true on success, err and a level-2 status on failure.
bool RunSelfSignedBranch(const GenerationArgs& args, CONF* conf, std::string& err);

// Adds the extensions of section to cert, with issuer (cert itself when null) as the issuing certificate.
// True only when every extension was added; a section the configuration lacks fails.
bool ApplyExtensionSection(CONF* conf, X509* cert, const char* section, X509* issuer);

// notBefore now, notAfter now + days; "Failed to set certificate validity" when either cannot be set
// (a day count past the year 9999).
bool SetCertificateValidity(X509* cert, int days, std::string& err);

// One file a run will write, and the message of its writer when that file cannot be opened.
struct RunOutput {
    std::string path;  // empty: not written this run
    std::string openFailure;
    bool makesFolder = false;  // the writer creates a missing folder
    bool anyName = false;      // path is the folder of a new file whose name is known only later
    bool appends = false;      // an existing file is written in place, not replaced
    bool repeats = false;      // the file of an earlier output, written again with the same content
};

// Checks every file a run will write before it writes the first, so that a refused run changes nothing. Two
// outputs, or an output and a file the run reads, that lead to one file (links followed, hard links by inode)
// are refused with "Output files collide: " + the output's path; an output this user cannot create or replace
// (the file, its folder, a sticky folder, a link loop) with its openFailure. Every output checked is held in
// checked, so the run's writers write exactly the files checked here, whatever changes on their paths meanwhile.
bool CheckRunOutputs(const std::vector<RunOutput>& outputs, const std::vector<std::string>& inputs,
                     CheckedWrites& checked, std::string& err);

// The files one run writes, and those it reads that no output may lead to.
struct RunFiles {
    std::vector<RunOutput> outputs;
    std::vector<std::string> inputs;
};
// Only the refusals of CheckRunOutputs that the paths decide (two outputs, or an output and an input, that lead
// to one file), with its messages; nothing is held and nothing about writing is checked. Build refuses a form
// whose run would be refused this way.
bool CheckRunOutputPaths(const RunFiles& files, std::string& err);
// The files of a self-signed run (certificate types 0-2).
RunFiles SelfSignedRunFiles(const GenerationArgs& args);

// The key file of a run, and what WriteModernPair writes beside it for a modern key: the public-key file and,
// with saveModernAsBin, the raw copies (the private one only when the private part is not deferred).
void AddKeyOutputs(int keyType, const std::string& keyFile, const std::string& pubKeyFile, bool deferPrivate,
                   std::vector<RunOutput>& outputs);
// The writers' messages for a key or certificate file that cannot be opened.
std::string KeyFileOpenFailure(const std::string& path);
std::string CertFileOpenFailure(const std::string& path);

// What registering an issued certificate in demoCA writes: its copy under newcerts and the index line.
void AddRegistrationOutputs(std::vector<RunOutput>& outputs);

// The key pair of an X25519/X448/Ed25519/Ed448 key: private part to keyFile (unless deferPrivate: a later
// step writes it), public part to pubKeyFile. With reportStatus the status line says what was written. A
// private part that was due and not written ends the run: err holds the writer's message, level 2, false.
bool WriteModernPair(EVP_PKEY* key, const std::string& keyFile, const std::string& pubKeyFile, bool deferPrivate,
                     bool reportStatus, std::string& err);

// The pipeline's name for FailWithStatus (settings/status.h), kept for the CA branch and its callers.
inline bool FailGeneration(std::string& err, const std::string& message) { return FailWithStatus(err, message); }
