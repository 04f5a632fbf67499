#pragma once

// What the Inspect tab does with a file; the value kept in inspectedKind (0 there means nothing loaded).
enum FileKind : int {
    kFileCertificate = 1,
    kFileCsr = 2,
    kFilePrivateKey = 3,
    kFilePublicKey = 4,
    kFilePkcs12 = 5,
    kFileCrl = 6,
    kFilePkcs7 = 7,
    kFileDhPrivateKey = 8,
    kFileDhParameters = 9,
    kFileRsaPrivateKey = 10,
    kFileEcPrivateKey = 11,
    kFileDsaPrivateKey = 12,
    kFileEncryptedPrivateKey = 13,
    kFileUnknown = 14,
};

// The kind of the file at path: by the label of its first non-blank line when that is a PEM begin line, else
// by the file name's extension. Never 0; reads nothing past the first non-blank line; no state, no status.
FileKind ClassifyFile(const char* path);
