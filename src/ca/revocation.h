// Reports: the status line.
#pragma once

#include <string>

// Rebuilds app.indexEntries from caBaseDir/index.txt (lines with at least six fields), clears the selection
// and reports on the status line.
void LoadIndexCertificates();
// Marks the first valid ("V" or "E") line with this serial as revoked now and rewrites index.txt; every
// other line is kept byte for byte. True when the file was rewritten.
bool RevokeCertificate(const std::string& serial);
