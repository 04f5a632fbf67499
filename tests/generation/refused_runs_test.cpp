// A refused run changes nothing: every generation flow, by every refusal it can meet, in a folder that held a CA
// and in an empty one. The end-entity refusals of a new CA once came after the CA was written, and the request
// flow wrote its new key before it refused the request.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "ca/ca_directory.h"
#include "generation/csr_request.h"
#include "generation/external_signing.h"
#include "generation/generate.h"
#include "generation/oracle.h"
#include "settings/kinds.h"
#include "support/oracle.h"
#include "util/text_copy.h"

namespace {

namespace fs = std::filesystem;

// Every CA here permits only names under allowed.test; leaf_out asks for one outside.
const char* const kConfig =
    "[ ca ]\n"
    "basicConstraints = critical,CA:TRUE\n"
    "keyUsage = critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier = hash\n"
    "nameConstraints = critical,permitted;DNS:allowed.test\n"
    "[ leaf ]\n"
    "basicConstraints = CA:FALSE\n"
    "subjectAltName = DNS:leaf.allowed.test\n"
    "[ leaf_out ]\n"
    "basicConstraints = CA:FALSE\n"
    "subjectAltName = DNS:leaf.other.test\n"
    "[ signed ]\n"
    "basicConstraints = CA:FALSE\n";

const char* const kSubject = "/O=Org/CN=leaf.allowed.test";

enum Flow { kSelfSigned, kDh, kNewCa, kNewCaEe, kExistingEe, kExternal, kRequest };
const char* const kFlowNames[] = {"self-signed",         "DH parameters and key",           "new CA",
                                  "new CA + end entity", "end entity under an existing CA", "external request",
                                  "request only"};

enum Folder { kHeldCa, kEmpty };

// What refuses the run; Arrange puts it on the form.
enum Refusal {
    kUnknownField,
    kMissingSection,
    kNameConstraints,
    kDigest,
    kTakenSerial,
    kBadSan,
    kKeyCipher,
    kPkcs12,
};
const char* const kRefusalNames[] = {"unknown subject field",
                                     "missing section",
                                     "Name Constraints",
                                     "unverifiable digest",
                                     "taken serial",
                                     "SAN syntax",
                                     "key cipher that does not read back",
                                     "PKCS#12 that cannot be made"};

// Every file under dir with its bytes.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        files[entry.path().string()] = entry.is_regular_file() ? ReadTestFile(entry.path().string()) : "<dir>";
    return files;
}

void MakeCa(const std::string& key, const std::string& cert) {
    ASSERT_EQ(RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                         ShellQuote(key) + " -out " + ShellQuote(cert) +
                         " -subj /CN=Held-CA -days 30 -addext basicConstraints=critical,CA:TRUE -addext "
                         "keyUsage=critical,keyCertSign,cRLSign -addext nameConstraints=critical,permitted\\;DNS:"
                         "allowed.test 2>/dev/null"),
              0);
}

void MakeRequest(const std::string& name, const std::string& key, const std::string& csr) {
    ASSERT_EQ(RunCommand("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " +
                         ShellQuote(key) + " -out " + ShellQuote(csr) + " -subj /CN=" + name +
                         " -addext subjectAltName=DNS:" + name + " 2>/dev/null"),
              0);
}

class RefusedRunTest : public GenerationSettingsTest {
protected:
    // The form for flow, with every output on (PKCS#12, bundle), in a fresh folder of the given kind: run/ is the
    // working folder, in/ holds what the empty folder's runs read (a CA, two external requests, the configuration).
    void Prepare(Folder folder, Flow flow) {
        ResetGenerationSettings();
        app.pkcs8EvpCipher = nullptr;
        app.dsaBits = 2048;
        app.keyType = kKeyEc;
        app.selectedCurveIndex = kCurveP256;
        app.pfxEnabled = true;
        app.flattenToPem = true;
        WriteTestFile(root / "in/ext.cnf", kConfig);
        CopyBounded(app.cnfFilename, root / "in/ext.cnf");
        app.cnfEditorText = kConfig;
        MakeRequest("ext.allowed.test", root / "in/ext.key", root / "in/ext.csr");
        MakeRequest("ext.other.test", root / "in/out.key", root / "in/out.csr");
        subject = kSubject;
        caSubject = "/CN=New-Root";
        section = "leaf";
        app.selectedSection = "ca";
        app.eeSection = "leaf";
        externalCsr = root / "in/ext.csr";
        if (folder == kHeldCa) {
            // A CA that has issued a certificate (serial 1000), and a request waiting for another CA.
            ASSERT_TRUE(InitCaDirectory("demoCA"));
            MakeCa("rootCA.key", "rootCA.crt");
            fs::copy_file("rootCA.key", "demoCA/private/cakey.pem", fs::copy_options::overwrite_existing);
            fs::copy_file("rootCA.crt", "demoCA/cacert.pem", fs::copy_options::overwrite_existing);
            caKey = "rootCA.key";
            caCert = "rootCA.crt";
            app.usePKI = true;
            app.pkiReady = true;
            UseFlow(kExistingEe);
            CopyBounded(app.certSerialNumber, "4096");
            std::string err;
            ASSERT_TRUE(Generate(err)) << err;
            CopyBounded(app.certSerialNumber, "");
            MakeRequest("pending.allowed.test", "pending.key", "csr.csr");
            externalCsr = "csr.csr";
        } else {
            MakeCa(root / "in/ca.key", root / "in/ca.crt");
            caKey = root / "in/ca.key";
            caCert = root / "in/ca.crt";
        }
        UseFlow(flow);
        section = flow == kExternal ? "signed" : "leaf";
        if (flow == kNewCa || flow == kNewCaEe) {
            caKey = "rootCA.key";
            caCert = "rootCA.crt";
        }
    }

    void UseFlow(Flow flow) {
        this->flow = flow;
        app.isCaType = flow == kNewCa || flow == kNewCaEe || flow == kExistingEe;
        app.certType = app.isCaType ? kCertCaSignedTls : flow == kRequest ? kCertCsr : kCertSelfSignedTls;
        app.useExistingCA = flow == kExistingEe;
        app.createEndEntity = flow == kNewCaEe || flow == kExistingEe;
        app.csrNewKey = true;
        // A DH run writes its parameters and key and reports them as a failed self-signed run.
        if (flow == kDh) {
            app.keyType = kKeyDh;
            app.FFDHEgroup = true;
            CopyBounded(app.DHparamFile, "dhparam.pem");
        }
    }

    // The run, true when it did what it does (a DH run's report included).
    bool Ran(std::string& err) {
        const bool ran = Generate(err);
        return flow == kDh ? err.rfind("DH parameters written to: ", 0) == 0 : ran;
    }

    bool Generate(std::string& err) {
        err.clear();
        switch (flow) {
            case kExternal:
                return SignExternalCsr(externalCsr, caCert, caKey, "cert.crt", section, app.cnfFilename, 30, err);
            case kRequest:
                return GenerateCsrFile("private.key", "csr.csr", subject, err);
            default:
                return GenerateKeysAndCertificates("private.key", caKey, "public.key", "publicCA.key", "cert.crt",
                                                   caCert, subject, caSubject, 2048, 30, 60, "cert.pfx", "pw", section,
                                                   err);
        }
    }

    // A fresh run/ and in/ under root, run/ the working folder while the result lives.
    std::unique_ptr<ScopedChdir> FreshFolders() {
        fs::remove_all(root / "run");
        fs::remove_all(root / "in");
        fs::create_directories(root / "run");
        fs::create_directories(root / "in");
        return std::make_unique<ScopedChdir>(root / "run");
    }

    // The refusal on the form of flow.
    void Arrange(Refusal refusal) {
        switch (refusal) {
            case kUnknownField:
                (flow == kNewCa ? caSubject : subject) = "/FOOBAR=x/CN=leaf.allowed.test";
                break;
            case kMissingSection:
                // Listed by the .cnf Editor's text (a section the editor has not saved), missing from the file.
                app.cnfEditorText += "[ no_such_section ]\n";
                if (flow == kNewCa)
                    app.selectedSection = "no_such_section";
                else if (flow == kSelfSigned || flow == kExternal)
                    section = "no_such_section";
                else
                    app.eeSection = "no_such_section";
                break;
            case kNameConstraints:
                app.eeSection = "leaf_out";
                externalCsr = root / "in/out.csr";
                break;
            case kDigest:
                app.selectedHashAlgo = kHashSha3_256;
                break;
            case kTakenSerial:
                CopyBounded(app.certSerialNumber, "4096");
                break;
            case kBadSan:
                CopyBounded(app.csrSanEntries, "not a name");
                break;
            case kKeyCipher:
                app.exportAsPkcs8 = true;
                app.pkcs8EvpCipher = EVP_aes_256_gcm();
                CopyBounded(app.pkcs8Password, "pw");
                break;
            case kPkcs12:
                app.keyPbeCipherNid = NID_sha256;  // a digest: no key can be encrypted with it
                break;
        }
    }

    TempDir root;
    Flow flow = kSelfSigned;
    std::string subject, caSubject, section, externalCsr, caKey, caCert;
};

struct RefusalCase {
    Refusal refusal;
    Flow flow;
    std::string message;  // the start of the refusal
};

TEST_F(RefusedRunTest, EveryFlowRefusedByEveryRefusalLeavesEveryFileAsItWas) {
    const std::string unknownDn = "Unknown DN field: FOOBAR";
    const std::string missing = "Failed to apply extension section: no_such_section";
    const std::string nc = "REFUSED by the CA's Name Constraints (";
    const std::string sha3 = "OpenSSL 3.0 cannot verify ECDSA signatures made with SHA3-256";
    const std::string taken = "Serial 1000 (hex) is already in demoCA/index.txt; choose another serial number.";
    const RefusalCase cases[] = {
        {kUnknownField, kSelfSigned, "Unknown subject field: FOOBAR"},
        {kUnknownField, kNewCa, unknownDn},
        {kUnknownField, kNewCaEe, unknownDn},
        {kUnknownField, kExistingEe, unknownDn},
        {kMissingSection, kSelfSigned, missing},
        {kMissingSection, kNewCa, "Failed to apply [no_such_section] to CA cert"},
        {kMissingSection, kNewCaEe, missing},
        {kMissingSection, kExistingEe, missing},
        {kMissingSection, kExternal, missing},
        {kNameConstraints, kNewCaEe, nc},
        {kNameConstraints, kExistingEe, nc},
        {kNameConstraints, kExternal, nc},
        {kDigest, kSelfSigned, sha3},
        {kDigest, kNewCa, sha3},
        {kDigest, kNewCaEe, sha3},
        {kDigest, kExistingEe, sha3},
        {kDigest, kExternal, sha3},
        {kDigest, kRequest, sha3},
        {kTakenSerial, kNewCaEe, taken},
        {kTakenSerial, kExistingEe, taken},
        {kTakenSerial, kExternal, taken},
        {kBadSan, kRequest, "CSR: invalid SAN syntax."},
        {kKeyCipher, kSelfSigned, "Failed to write PKCS#8 key"},
        {kKeyCipher, kDh, "Failed to write PKCS#8 key"},
        {kKeyCipher, kNewCa, "Failed to write PKCS#8 key"},
        {kKeyCipher, kNewCaEe, "Failed to write PKCS#8 key"},
        {kKeyCipher, kExistingEe, "Failed to write PKCS#8 key"},
        {kKeyCipher, kRequest, "Failed to write PKCS#8 key"},
        {kPkcs12, kSelfSigned, "PFX creation failed"},
        {kPkcs12, kNewCa, "PFX creation failed"},
        {kPkcs12, kNewCaEe, "PFX creation failed"},
        {kPkcs12, kExistingEe, "PFX creation failed"},
    };
    for (Folder folder : {kHeldCa, kEmpty}) {
        for (const RefusalCase& c : cases) {
            // A taken serial needs the CA's database.
            if (c.refusal == kTakenSerial && folder == kEmpty) continue;
            SCOPED_TRACE(std::string(kFlowNames[c.flow]) + ", " + kRefusalNames[c.refusal] +
                         (folder == kHeldCa ? ", folder with a CA" : ", empty folder"));
            const auto inRun = FreshFolders();
            Prepare(folder, c.flow);
            if (HasFatalFailure()) return;
            Arrange(c.refusal);
            const auto before = Snapshot(root.path());
            std::string err;
            EXPECT_FALSE(Generate(err));
            EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
            EXPECT_EQ(app.statusLevel, kStatusError);
            EXPECT_EQ(Snapshot(root.path()), before) << "a refused run changed a file";
        }
    }
}

// The same forms without the refusal run, so each refusal above is the one the row names.
TEST_F(RefusedRunTest, EveryFlowRunsWithoutTheRefusal) {
    for (Folder folder : {kHeldCa, kEmpty}) {
        for (Flow flow : {kSelfSigned, kDh, kNewCa, kNewCaEe, kExistingEe, kExternal, kRequest}) {
            SCOPED_TRACE(std::string(kFlowNames[flow]) + (folder == kHeldCa ? ", folder with a CA" : ", empty folder"));
            const auto inRun = FreshFolders();
            Prepare(folder, flow);
            if (HasFatalFailure()) return;
            std::string err;
            EXPECT_TRUE(Ran(err)) << err;
        }
    }
}

}  // namespace
