// Runs a command text in-process: a few key phrases and the form's flags pick one of six flows, which call
// the system's own workers. The transcript goes to outputText, the result to the status line.
// Reports: the status line and outputText.
#pragma once

#include <cstdint>
#include <string>

#include "generation/pipeline.h"

// The workers the runner calls; tests replace entries with fakes. Defaults are the real functions.
struct RunnerWorkers {
    bool (*loadCnfIntoEditor)(const char* path);
    void (*listCnfSections)(const std::string& cnfText);
    bool (*generateKeysAndCertificates)(const GenerationArgs& args, std::string& err);
    bool (*signExternalCsr)(const std::string& csrPath, const std::string& caCertPath, const std::string& caKeyPath,
                            const std::string& certOutPath, const std::string& section, const std::string& cnfPath,
                            int32_t days, std::string& err);
    bool (*generateCsrFile)(const std::string& keyPath, const std::string& csrPath, const std::string& subject,
                            std::string& err);
    bool (*generateRsaKeyFile)(const std::string& path, int bits, std::string& err);
    bool (*fileExists)(const std::string& path);
};
extern RunnerWorkers runnerWorkers;
RunnerWorkers DefaultRunnerWorkers();

void RunInternalCommand(const std::string& commandText);
void ClearOutputAndRunInternalCommand(const std::string& commandText);
