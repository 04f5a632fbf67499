// Start-up steps as plain functions, so that the order main follows can also run without a window.
#pragma once

#include <cstdio>
#include <string>

// True when argv[1] is exactly "--version".
bool IsVersionMode(int argc, char** argv);
void PrintVersion(std::FILE* out);

// Step 1: the time category from the environment; every other category stays "C".
void SetTimeLocale();
// Step 2: exeDir and the current directory; a failure is one line on stderr and start-up carries on.
void EnterExeDir();
// Steps 7-10: app/startup_ui.h (they need an ImGui context or the profile list).
// Step 12: OPENSSL_CONF from cnfFilename, before the first OpenSSL call. libcrypto is initialised here without
// a configuration, so it never loads that file (or any other) as its own configuration.
void ExportOpenSslConf();
// Step 13: providers "default" then "legacy"; on failure err holds the message for stderr.
bool LoadProviders(std::string& err);
// Steps 14-15: the profile's protected passwords, cipher lists, the PKCS#8 cipher, and the CA workspace when
// usePKI is set.
void InitCryptoState();
