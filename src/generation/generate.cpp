// The start of every generation run: the arguments, the configuration, then the self-signed or the CA branch.
#include "generation/generate.h"

#include <openssl/conf.h>
#include <openssl/err.h>

#include "cnf/cnf_load.h"
#include "generation/ca_signed.h"
#include "generation/pipeline.h"
#include "settings/app_state.h"
#include "settings/status.h"
#include "util/ossl_ptr.h"

namespace {

// What the start of every run works out from its arguments.
void SetRunStart(GenerationArgs& args) {
    // PKCS#12 output is on only when it is enabled and a file name is given.
    args.pkcs12On = app.pfxEnabled && !args.pfxFile.empty();
    // cfgFile is used when useConfig is set; otherwise cnfFilename is used. Both run entries load
    // this path.
    args.cnfPath = app.useConfig ? app.cfgFile : app.cnfFilename;
}

}  // namespace

// Every field is copied from the form state in app, so the result reflects app at the moment of
// the call.
GenerationArgs FormGenerationArgs(const std::string& section) {
    GenerationArgs r;
    r.keyFile = app.keyFilename;
    r.caKeyFile = app.caKeyFilename;
    r.pubKeyFile = app.pubKeyFilename;
    r.caPubKeyFile = app.caPubKeyFilename;
    r.certFile = app.certFilename;
    r.caCertFile = app.caCertFilename;
    r.subject = app.subject;
    r.caSubject = app.caSubject;
    r.rsaBits = app.rsaKeyBits;
    r.certDays = app.certValidityDays;
    r.caDays = app.caValidityDays;
    r.pfxFile = app.pfxFilename;
    r.pfxPassword = app.pfxPassword;
    r.section = section;
    // Both entries finish with SetRunStart, so the derived fields agree whichever path built the
    // arguments.
    SetRunStart(r);
    return r;
}

bool GenerateKeysAndCertificates(std::string keyFile, std::string caKeyFile, std::string pubKeyFile,
                                 std::string caPubKeyFile, std::string certFile, std::string caCertFile,
                                 std::string subject, std::string caSubject, int rsaBits, int certDays, int caDays,
                                 std::string pfxFile, std::string pfxPassword, std::string section, std::string& err) {
    // Old OpenSSL errors are cleared so that messages built later in the run report only this
    // run's failures.
    ERR_clear_error();
    GenerationArgs args;
    args.keyFile = std::move(keyFile);
    args.caKeyFile = std::move(caKeyFile);
    args.pubKeyFile = std::move(pubKeyFile);
    args.caPubKeyFile = std::move(caPubKeyFile);
    args.certFile = std::move(certFile);
    args.caCertFile = std::move(caCertFile);
    args.subject = std::move(subject);
    args.caSubject = std::move(caSubject);
    args.rsaBits = rsaBits;
    args.certDays = certDays;
    args.caDays = caDays;
    args.pfxFile = std::move(pfxFile);
    args.pfxPassword = std::move(pfxPassword);
    args.section = std::move(section);
    // This sets pkcs12On and cnfPath from the arguments above and the current app state.
    SetRunStart(args);

    ListCnfSections(app.cnfEditorText);
    ConfPtr conf(NCONF_new(nullptr));
    long errorLine = 0;
    // The load failure message includes the line NCONF_load reports. When the file cannot be
    // opened, that number stays 0.
    if (!conf || NCONF_load(conf.get(), args.cnfPath.c_str(), &errorLine) <= 0)
        return FailWithStatus(err, "Failed to load config '" + args.cnfPath + "' at line " + std::to_string(errorLine));

    // app.isCaType alone chooses the branch. The configuration is owned by conf and is freed after
    // the branch returns.
    if (app.isCaType) return GenerateCaSignedBranch(args, conf.get(), err);
    return RunSelfSignedBranch(args, conf.get(), err);
}
