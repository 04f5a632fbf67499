// Console only: neither the status line nor an err text.
#pragma once

#include <openssl/x509.h>

#include <string>
#include <vector>

#include "util/files.h"

// Records an issued certificate as "openssl ca" does: a PEM copy in caDir/newcerts/<serial>.pem and a "V" line
// appended to caDir/index.txt. Reports on the console only; true when both were written. The line goes only to
// a file that reads as a CA database (every line a record) and is none of the run's own files: runFiles (what
// it read, as it opened them) and what it wrote under its live check (CheckedWrites::Written). A key or
// certificate put at the database's name is never appended to.
bool RegisterIssuedCertificate(const X509* cert, const std::string& caDir, const std::vector<FileId>& runFiles = {});

// "" when serial may still be issued under caDir; otherwise the refusal that names it: a line of index.txt
// already holds that number (openssl ca then fails on every operation), or newcerts/<serial>.pem exists and
// would be replaced.
std::string SerialInUseRefusal(const ASN1_INTEGER* serial, const std::string& caDir);
