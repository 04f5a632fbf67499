/*
 * Runs a command text in-process, choosing a flow from phrases found outside double quotes and
 * from the form's flags in the global app state. RunInternalCommand derives the config path,
 * section and key path into a Run record, loads the config through runnerWorkers, then Dispatch
 * picks external signing, CA generation, self-signed generation, CSR or RSA key generation. Each
 * flow writes its transcript to the Run and its result to the status line; guard exceptions are
 * caught at the entry point. Every worker call goes through the runnerWorkers table, so tests can
 * swap entries.
 */
#include "generation/runner.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "cnf/cnf_load.h"
#include "generation/csr_request.h"
#include "generation/external_signing.h"
#include "generation/generate.h"
#include "generation/key_writers.h"
#include "settings/app_state.h"
#include "settings/kinds.h"
#include "settings/status.h"
#include "util/files.h"
#include "util/text_copy.h"

// [SECTION] Worker table
// [SECTION] Phrase search
// [SECTION] Flows
// [SECTION] Entry points

namespace {

// ---- [SECTION] Worker table ----

// The pipeline takes its arguments one by one; the table takes them as one record so fakes can see them.
bool GenerateAdapter(const GenerationArgs& a, std::string& err) {
    return GenerateKeysAndCertificates(a.keyFile, a.caKeyFile, a.pubKeyFile, a.caPubKeyFile, a.certFile, a.caCertFile,
                                       a.subject, a.caSubject, a.rsaBits, a.certDays, a.caDays, a.pfxFile,
                                       a.pfxPassword, a.section, err);
}

// ---- [SECTION] Phrase search ----

// Built phrases stand outside double quotes; a subject or path that holds "req -x509" must not pick a flow.
std::string UnquotedView(const std::string& text) {
    // Each quote and every character between quotes becomes \x01 while the length stays the same;
    // for `req -new -subj "/CN=req -x509"` only `req -new` can still be found, and an unclosed
    // quote blanks the rest of the text.
    std::string view = text;
    bool quoted = false;
    for (char& ch : view) {
        if (ch == '"') {
            quoted = !quoted;
            ch = '\x01';
        } else if (quoted) {
            ch = '\x01';
        }
    }
    return view;
}

// A plain substring test, so a phrase also matches inside a longer word.
bool Has(const std::string& view, const char* phrase) { return view.find(phrase) != std::string::npos; }

// ---- [SECTION] Flows ----

struct Run {
    // Whatever lands here becomes app.outputText when RunInternalCommand ends, however the run
    // ends.
    std::ostringstream transcript;
    // Set by a failing worker; ReportFailure puts in a fallback when it is still empty.
    std::string err;
    std::string command;
    std::string configuration;
    // Chosen once in RunInternalCommand; CaGeneration checks it is listed even on the existing-CA
    // branch, which generates with eeSection.
    std::string effectiveSection;
    std::string keyPath;
};

// A section the run cannot use: the status line names it, not only the transcript.
struct SectionProblem : std::runtime_error {
    using std::runtime_error::runtime_error;
};

bool IsListedSection(const std::string& name) {
    // An exact, case-sensitive match against the names held in app.cnfSectionNames.
    return std::find(app.cnfSectionNames.begin(), app.cnfSectionNames.end(), name) != app.cnfSectionNames.end();
}

void ReportFailure(Run& run, const char* headline, const char* fallback) {
    // The fallback text reaches both the transcript, indented four spaces under the headline, and
    // the status line.
    if (run.err.empty()) run.err = fallback;
    run.transcript << headline << "\n    " << run.err << "\n";
    SetStatus(run.err, kStatusError);
}

void ExternalSigning(Run& run, const std::string& cnfPath) {
    // This flow ignores effectiveSection: without a config it signs with eeSection even for a CA
    // type.
    const std::string section = app.useConfig ? app.selectedCfgSection : app.eeSection;
    // The worker sets the status line itself.
    if (runnerWorkers.signExternalCsr(app.externalCsrFilename, app.caCertFilename, app.caKeyFilename, app.certFilename,
                                      section, cnfPath, app.certValidityDays, run.err))
        run.transcript << "External CSR signed: " << app.certFilename << "\n";
    else
        run.transcript << "External CSR signing failed:\n    " << run.err << "\n";
}

void CaGeneration(Run& run) {
    // Both guards throw before the command line is written to the transcript, so a refused run
    // shows only the exception line.
    if (app.useExistingCA &&
        !(runnerWorkers.fileExists(app.caCertFilename) && runnerWorkers.fileExists(app.caKeyFilename)))
        throw std::runtime_error(std::string("CA certificate or key not found: '") + app.caCertFilename + "' / '" +
                                 app.caKeyFilename + "'");
    // Thrown as SectionProblem so the status line names the section instead of the generic
    // exception text.
    if (!IsListedSection(run.effectiveSection))
        throw SectionProblem("Extension section '" + run.effectiveSection + "' not found in config");
    run.transcript << "$ " << run.command << "\n";
    if (app.useExistingCA) {
        // With useExistingCA and no config, effectiveSection is eeSection when createEndEntity is
        // set and selectedSection otherwise, yet generation here always uses eeSection.
        if (runnerWorkers.generateKeysAndCertificates(FormGenerationArgs(app.eeSection), run.err)) {
            run.transcript << "End-entity generated under existing CA: " << app.certFilename << "\n";
            SetStatus("End-entity generated under existing CA.", kStatusSuccess);
        } else {
            ReportFailure(run, "End-entity generation failed:", "Unknown error during EE under existing CA");
        }
        return;
    }
    if (runnerWorkers.generateKeysAndCertificates(FormGenerationArgs(run.effectiveSection), run.err)) {
        run.transcript << "CA certificate generated: " << app.caCertFilename << "\n";
        // The text ends in ' + End-Entity.' or ' (CA-only).' by createEndEntity alone.
        SetStatus(std::string("CA certificate generated") + (app.createEndEntity ? " + End-Entity." : " (CA-only)."),
                  kStatusSuccess);
    } else {
        ReportFailure(run, "CA generation failed:", "Unknown error during CA-only flow");
    }
}

void SelfSigned(Run& run) {
    run.transcript << "$ " << run.command << "\n";
    if (!runnerWorkers.generateKeysAndCertificates(FormGenerationArgs(run.effectiveSection), run.err)) {
        ReportFailure(run, "Failed to generate self-signed certificate:", "Unknown error during self-signed flow");
        return;
    }
    // The transcript line depends on the key type only; the certificate type is not consulted.
    if (IsModernAgreementKeyType(app.keyType)) {
        // Key-agreement keys cannot sign: there is no certificate to name.
        run.transcript << "Key pair generated (X25519/X448 cannot sign; no certificate written): " << app.keyFilename
                       << "\n";
    } else {
        run.transcript << "Self-signed end-entity certificate generated: " << app.certFilename << "\n";
    }
    if (IsModernKeyType(app.keyType)) {
        // The pipeline's key message stays, and so does a warning it gave.
        if (app.statusLevel >= kStatusSuccess) SetStatus(app.statusText, kStatusSuccess);
    } else {
        SetStatus("Self-signed end-entity certificate generated...", kStatusSuccess);
    }
}

void GuardCaKey() {
    // A plain runtime_error: the std::exception handler shows 'Internal exception occurred.' on
    // the status line and this message only in the transcript.
    if (app.isCaType && runnerWorkers.fileExists(app.caKeyFilename))
        throw std::runtime_error(std::string("Refusing to replace the existing CA key '") + app.caKeyFilename +
                                 "'; select a non-CA certificate type for this command.");
}

void RemainingFlows(Run& run, const std::string& view) {
    // 'req -new' is tested first, so a chain holding both a key command and a CSR request runs the
    // CSR flow only.
    if (Has(view, "req -new")) {
        GuardCaKey();
        run.transcript << "$ " << run.command << "\n";
        if (runnerWorkers.generateCsrFile(run.keyPath, app.csrFilename, app.subject, run.err)) {
            run.transcript << "CSR generated: " << app.csrFilename << "\n";
            SetStatus("CSR generated.", kStatusSuccess);
        } else {
            ReportFailure(run, "CSR generation failed:", "Unknown error during CSR generation");
        }
    } else if (Has(view, "genpkey") || Has(view, "genrsa")) {
        GuardCaKey();
        run.transcript << "$ " << run.command << "\n";
        // An RSA key whatever keyType says: the command text carries no reliable key type.
        if (runnerWorkers.generateRsaKeyFile(run.keyPath, app.rsaKeyBits, run.err)) {
            run.transcript << "RSA key generated: " << run.keyPath << "\n";
            SetStatus("RSA key generated.", kStatusSuccess);
        } else {
            ReportFailure(run, "RSA key generation failed:", "Unknown error during RSA key generation");
        }
    } else {
        // Reaches the std::exception handler, so the status line says only 'Internal exception
        // occurred.'.
        throw std::runtime_error("Unsupported internal command: '" + run.command + "'");
    }
}

void Dispatch(Run& run) {
    // Sections are listed from the editor text that RunInternalCommand loaded, before any section
    // check below.
    runnerWorkers.listCnfSections(app.cnfEditorText);
    app.sectionEditorOpen = false;
    run.transcript << "Using config file: " << run.configuration << " (section: " << run.effectiveSection << ")\n";

    const std::string view = UnquotedView(run.command);
    if (app.isCaType) {
        // With a config file the form's selectedSection is not checked here; CaGeneration still
        // checks effectiveSection against the list.
        if (!app.useConfig) {
            const std::string& selected = app.selectedSection;
            std::string reason;
            // Example: a CA type with a CA:FALSE template section selected throws SectionProblem
            // before any flow runs, and the leaf test decides even when the section is listed.
            if (IsLeafTemplateSection(selected))
                reason = "is a leaf (CA:FALSE) section";
            else if (!IsListedSection(selected))
                reason = "does not exist in " + run.configuration;
            if (!reason.empty())
                throw SectionProblem("CA extension section problem: current selection [" + selected + "] " + reason +
                                     " - the CA certificate would get wrong extensions. Fix the template or "
                                     "select the CA section.");
        }
        // External signing needs both flags and wins over any phrase in the command.
        if (app.signExternalCsr && app.useExistingCA)
            ExternalSigning(run, app.useConfig ? app.cfgFile : app.cnfFilename);
        else if (Has(view, "x509 -req") || Has(view, "req -x509"))
            CaGeneration(run);
        else
            RemainingFlows(run, view);
        return;
    }
    // Non-CA types skip the section checks above; a self-signed type with a key-agreement-only key
    // takes SelfSigned even when the text holds no 'req -x509'.
    if (app.signExternalCsr && app.useExistingCA) ExternalSigning(run, app.useConfig ? app.cfgFile : app.cnfFilename);
    // A key-agreement key's self-signed chain holds only its key commands, so the type decides the flow.
    else if (Has(view, "req -x509") || (IsSelfSignedCertType(app.certType) && IsKeyAgreementOnlyType(app.keyType)))
        SelfSigned(run);
    else
        RemainingFlows(run, view);
}

}  // namespace

// ---- [SECTION] Entry points ----

RunnerWorkers DefaultRunnerWorkers() {
    // Fills all seven entries with the real functions; tests can reassign runnerWorkers to this
    // value to undo their fakes.
    RunnerWorkers w;
    w.loadCnfIntoEditor = LoadCnfIntoEditor;
    w.listCnfSections = ListCnfSections;
    w.generateKeysAndCertificates = GenerateAdapter;
    w.signExternalCsr = SignExternalCsr;
    w.generateCsrFile = GenerateCsrFile;
    w.generateRsaKeyFile = GenerateRsaKeyFile;
    w.fileExists = FileExists;
    return w;
}

RunnerWorkers runnerWorkers = DefaultRunnerWorkers();

void RunInternalCommand(const std::string& commandText) {
    Run run;
    run.command = commandText;
    run.transcript << "[INTERNAL OPENSSL MODE ENABLED]\n";
    // An empty text stops before the config is loaded and before app.cnfFilename is touched.
    if (commandText.empty()) {
        run.transcript << "No internal command provided.\n";
        SetStatus("No internal command to run.", kStatusError);
        app.outputText = run.transcript.str();
        return;
    }

    // useConfig picks cfgFile; otherwise a CA type reads caCnfFilename and any other type
    // cnfFilename.
    run.configuration = app.useConfig ? app.cfgFile : app.isCaType ? app.caCnfFilename : app.cnfFilename;
    // The end-entity section applies only where a CA issues an end entity.
    run.effectiveSection = app.useConfig                           ? app.selectedCfgSection
                           : (app.isCaType && app.createEndEntity) ? app.eeSection
                                                                   : app.selectedSection;
    run.keyPath = app.isCaType ? app.caKeyFilename : app.keyFilename;
    CopyBounded(app.cnfFilename, run.configuration);

    try {
        // A load failure returns inside the try, so none of the handlers below add a line.
        if (!runnerWorkers.loadCnfIntoEditor(run.configuration.c_str())) {
            SetStatus("Failed to load config: " + run.configuration, kStatusError);
            app.outputText = run.transcript.str();  // the first line only
            return;
        }
        Dispatch(run);
    } catch (const SectionProblem& e) {
        run.transcript << "Exception occurred: " << e.what() << "\n";
        SetStatus(e.what(), kStatusError);
    } catch (const std::exception& e) {
        run.transcript << "Exception occurred: " << e.what() << "\n";
        SetStatus("Internal exception occurred.", kStatusError);
    } catch (...) {
        run.transcript << "Unknown exception occurred.\n";
        SetStatus("Unknown internal error.", kStatusError);
    }
    // Written on every path past the load, the exception ones included.
    app.outputText = run.transcript.str();
}

void ClearOutputAndRunInternalCommand(const std::string& commandText) {
    app.outputText.clear();
    RunInternalCommand(commandText);
}
