// The Certificate form as one openssl-style command chain (Windows command-interpreter syntax), for display,
// history, scripts and the internal runner, which only looks for key phrases in it.
// Reports: a refused build sets the status line; ComposeOpensslCommand, BuildKeyGenCommand and
// ReplaceFinalExtension touch nothing.
#pragma once

#include <string>

// The key command for the selected keyType writing keyPath; "" for a key type outside the table or when a value
// cannot stand in a command line.
std::string BuildKeyGenCommand(const std::string& keyPath);

// Builds the chain, copies it into opensslCommand (cut at 2047 bytes on a character boundary) and returns it
// whole. With selectedFormat 1, certFilename is renamed to ".cer" first. A value that would break the quoting
// or run a command in an exported script, an index out of range, or a signing key (the form's type, an existing
// CA's, read from its certificate, or a request's key file) with a digest OpenSSL 3.0 cannot verify refuses the
// build, as the run refuses it: "" is returned, opensslCommand is emptied and the status says why (level 2).
std::string BuildOpensslCommand(int certType, const char* subject, const char* caSubject);

// The chain BuildOpensslCommand would build now, whole, without writing the preview, certFilename or the
// status: "" with the refusal in err when the build would be refused.
std::string ComposeOpensslCommand(int certType, const char* subject, const char* caSubject, std::string& err);

struct AppState;

// A subject line of s that the chain of certType puts into a name (the end entity's, or a new CA's) with an empty
// field: openssl leaves the field out while the run refuses it, so Build refuses it and the form shows it first.
// "Subject field CN is empty: ..." (or "CA Subject field ..."), "" when there is none.
std::string EmptySubjectFieldRefusal(const AppState& s, int certType, const std::string& subject,
                                     const std::string& caSubject);

// path with the extension of its last component replaced by ext (".csr", ".cer", "_bundle.pem"), or ext
// appended when that component has none. Folders are never touched.
std::string ReplaceFinalExtension(const std::string& path, const std::string& ext);
