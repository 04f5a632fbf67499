// Reading a certificate file a worker is given (a CA certificate, a returned certificate) as the inspectors read
// files: a FIFO or a device is refused at once instead of holding the window, and a huge file is not read.
#pragma once

#include <string>

#include "util/files.h"
#include "util/ossl_ptr.h"

// The first PEM certificate of the regular file at path (at most kMaxInspectedFileSize bytes), else, with
// derToo, the DER certificate the bytes hold; null otherwise, with no error left queued. unread, when given,
// says why the file was not read (kNone when it was read and holds no certificate).
X509Ptr ReadCertificateFile(const std::string& path, bool derToo, ReadFailure* unread = nullptr);
// The certificate of the same file as the openssl commands take it: PEM (the TRUSTED CERTIFICATE form too), else
// DER; null otherwise, with no error left queued.
X509Ptr ReadCertificateFileAnyForm(const std::string& path);
