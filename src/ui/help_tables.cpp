// The tooltip texts of every widget, one table per area of the window. A table built from a list with a
// repeated key keeps the first text.
#include "ui/help.h"

namespace {

// Kept as a std::string so the texts below can join it with +, since two char arrays can't be
// added. It is defined before the tables, and C++ initializes one file's globals in definition
// order, so every table sees it already built. Moving it below a table would read it before
// construction.
const std::string kDomain = kExampleDomain;

}  // namespace

// clang-format off
const HelpTextMap extensionHelp = {
    {"keyUsage",
     "Specifies what this certificate is allowed to do. Common options include:\n"
     "- digitalSignature: lets you sign data (e.g. emails, documents)\n"
     "- keyEncipherment: lets you encrypt session keys for secure channels\n"
     "- dataEncipherment: lets you encrypt raw data directly\n"
     "\n"
     "Choose only the purposes you need so that the certificate isn't used beyond its intended scope."},
    {"extendedKeyUsage",
     "Adds more specific uses on top of keyUsage. Examples:\n"
     "- serverAuth: only for securing web servers (HTTPS)\n"
     "- clientAuth: only for authenticating clients (e.g. VPN users)\n"
     "- emailProtection: only for signing or encrypting email\n"
     "- codeSigning: only for signing software or scripts\n"
     "\n"
     "Picking the right extended usages prevents your certificate from being misapplied."},
    {"basicConstraints",
     "Marks whether this certificate can issue others:\n"
     "- CA:TRUE  → this is a certificate authority (can sign other certs)\n"
     "- CA:FALSE → this is an end-entity certificate (cannot issue certs)\n"
     "\n"
     "Always set CA:FALSE for website or user certs, and only use CA:TRUE for your own root or intermediate authorities."},
    {"authorityKeyIdentifier",
     "A link back to the issuer's certificate so systems know which authority signed this one. It typically contains:\n"
     "- keyid: a short fingerprint of the issuer's public key\n"
     "- issuer: the name of the authority that signed this certificate\n"
     "\n"
     "Ensures proper chain validation by matching certificates to their signer."},
    {"subjectKeyIdentifier",
     "A short fingerprint of this certificate's own public key. Used by systems to:\n"
     "- quickly identify and cache the certificate\n"
     "- help with revocation and cross-referencing in large deployments\n"
     "\n"
     "Automatically generated—no need to change it unless you know exactly why."},
    {"crlDistributionPoints",
     "Web addresses (URLs) where revocation lists are published.\n"
     "Revocation lists tell you which certificates have been revoked and are no longer trusted. Example:\n"
     "- http://crl." + kDomain + "/root.crl"
     "\n\nIncluding this ensures clients know where to check if a certificate has been revoked."},
    {"authorityInfoAccess",
     "Provides online lookup locations for:\n"
     "- OCSP responders: real-time checks to see if a specific certificate is still valid\n"
     "- Issuer certificates: where to download the issuer's own certificate if needed\n"
     "\n"
     "This helps clients automatically fetch missing pieces of the trust chain and perform live validity checks."},
    {"subjectAltName",
     "List extra names or addresses this certificate should cover. For example:\n"
     "- DNS names: www." + kDomain + ", mail." + kDomain + "\n"
     "- Email addresses: admin@" + kDomain + "\n"
     "- IP addresses: 192.0.2.10\n"
     "- URIs: https://www." + kDomain + "/"
     "\n\nIncluding these ensures the certificate is valid for all the listed sites,\n"
     "emails, or services, not just the main name."},
    {"certificatePolicies",
     "Attach a pointer to an official rulebook that tells software how this certificate is allowed to be used.\n"
     "For example, a policy OID like “1.3.6.1.4.1.x.y.z” might specify that the cert is valid only for signing code or securing email.\n"
     "Systems read this to enforce the right usage and make sure the certificate follows the proper guidelines.\n"},
    {"certSerialNumber",
     "A unique ID for each certificate, think of it like a product serial number.\n"
     "It shows up as a long decimal or hex string and lets systems track, look up, or revoke that exact certificate."},
    {"certValidityDays",
     "How long the certificate remains valid.\n"
     "Examples:\n"
     "- 365 = 1 year\n"
     "- 730 = 2 years\n"
     "- 3650 = 10 years"},
    {"caValidityDays",
     "How long the CA certificate remains valid.\n"
     "Examples:\n"
     "- 365 = 1 year\n"
     "- 730 = 2 years\n"
     "- 3650 = 10 years"},
    {"Hash Algorithm",
     "Think of a hash as a digital fingerprint that proves your certificate hasn't been tampered with.\n"
     "Stronger hashes are harder to break, but may not work everywhere:\n"
     "- SHA-256: today's go-to choice—very secure and almost all software supports it\n"
     "- SHA-384 / SHA-512: even tougher to crack, but older systems might not recognize them\n"
     "- MD5: long broken and easily faked—avoid using at all costs\n"},
    {"rsaKeyBits",
     "RSA keys are like very long numeric passwords—more bits means stronger protection but slower performance:\n"
     "- 1024 bits: now too weak and can be broken; do not use\n"
     "- 2048 bits: the current standard—strong enough for most uses and still fast\n"
     "- 4096 bits: extra security, but key creation and operations take noticeably longer\n"
     "- 8192 bits: maximum security, but key generation and usage can be very slow\n"
     "\n"},
    {"ECC Curve",
     "Chooses the mathematical curve used to create your key. Elliptic-curve keys are smaller and faster than RSA with the same security level:\n"
     "- prime256v1 (secp256r1): the best all-around choice—strong security with very fast performance; recommended for almost every use case\n"
     "- secp384r1: extra security for high-risk environments, but key operations take noticeably more time\n"
     "- secp521r1: the highest security available, ideal if you need maximum protection,\n"
     "though key generation and usage are significantly slower\n"},
    {"DSA Bits",
     "Determines the strength of the DSA key (larger = stronger but slower):\n"
     "- 1024: only for very old legacy systems (not recommended today)\n"
     "- 2048: minimal modern support, but slower than RSA/ECC\n"
     "- 3072: stronger security, noticeably slower\n"
     "Note: DSA is considered outdated and is rarely used in new deployments.\n"
     "For better performance and security, use RSA (2048+ bits) or Elliptic-Curve (ECDSA) instead.\n"},
    {"Certificate Format",
     "Output encoding format:\n"
     "- PEM (.crt): base64 + headers\n"
     "- DER (.cer): binary, often used in Windows\n"
     "Use PEM for compatibility with most tools."},
    {"dhBits",
     "How strong the finite-field Diffie–Hellman (often called FFDHE) key will be.\n"
     "Larger values give better security but take more time:\n"
     "- 2048: good balance of speed and protection\n"
     "- 3072: stronger protection, slightly slower\n"
     "- 4096: very strong protection, noticeably slower\n"
     "- 6144: extra strong protection, significantly slower\n"
     "- 8192: maximum protection, but quite slow to generate"},
    {"pkcs8Cipher",
     "Cipher to wrap the PKCS#8 key:\n"
     "- None: cleartext (not recommended)\n"
     "- Default: PBES2+AES-256-CBC\n"
     "- Others: legacy or custom block ciphers\n"
     "None = key written UNENCRYPTED; any typed password is ignored."},
    {"pkcs8Password",
     "Passphrase used to encrypt the PKCS#8 key."},
    {"pkcs8Iter",
     "PBKDF2 iteration count for PKCS#8 key encryption\n"
     "(higher = stronger but slower).\n"
     "\n"},
    {"encryptTraditional",
     "When checked, wrap the RSA private key in legacy PEM encryption\n"
     "using the selected cipher and passphrase; otherwise output cleartext PEM."},
    {"saveModernAsBin",
     "Save Modern keys (X25519/X448/Ed25519/Ed448) as .bin format too.\n"
     "Same file name with .bin as the file extension"},
    {"FFDHEgroup",
     "Uses standardized RFC 7919 finite-field DH groups (FFDHE2048/3072/4096/6144/8192)\n"
     "that match your selected bit size instead of generating ad-hoc primes.\n"
     "• Faster: no parameter/prime generation.\n"
     "• Safer/Reviewed: well-vetted safe primes (g=2, published p).\n"
     "• Interop: widely recognized by other stacks/devices.\n"
     "If unchecked, the app will generate a fresh safe prime of that size (slower, unique, less portable).\n"
     "For modern TLS prefer ECDHE (X25519/P-256); use DH mainly for legacy/interop.\n"
     "If you must use DH, choose ≥3072 bits.\n"},
};

// Each entry is {widget key, text}. Adjacent literals join into one text, and each \n becomes a
// line break in the tooltip. Keys match exactly and case-sensitively, so a widget key renamed
// elsewhere needs the same change here, or ShowHelpTooltip quietly shows nothing. A new
// non-Latin-1 character must be one of those in kLatinRanges, or it lacks a glyph in the atlas.
const HelpTextMap certificateHelp = {
    {"certType",
     "What to create:\n"
     "- Self-Signed TLS / Email / CodeSign: a certificate signed by its own key\n"
     "- CA-Signed TLS / Email / CodeSign: a CA (new or existing) that signs\n"
     "  the end-entity certificate\n"
     "- CSR (for external CA): a request for another CA to sign\n"
     "The type picks the .cnf template, and with it the key usages."},
    {"KeyType",
     "Algorithm of the new key:\n"
     "- RSA, ECC, DSA: classic signing keys (RSA 2048 or ECC is the safe choice)\n"
     "- DH, X25519, X448: key agreement only - no CA, no self-signature\n"
     "- Ed25519, Ed448: modern signing keys, not read by every older tool\n"
     "Sizes and curves are set under Key Settings."},
    {"C",
     "Country Code (C):\n"
     "Use 2-letter ISO code (e.g., KW, US, DE)."},
    {"ST",
     "State or Province (ST):\n"
     "Full name, not an abbreviation (e.g., California, Bavaria).\n"
     "Leave empty to leave it out of the subject."},
    {"L",
     "Locality (L):\n"
     "City or town (e.g., San Francisco, Kuwait City).\n"
     "Leave empty to leave it out of the subject."},
    {"O",
     "Organization (O):\n"
     "Legal name of the company or group (e.g., Example Corp).\n"
     "Public CAs check it against registration records."},
    {"OU",
     "Organizational Unit (OU):\n"
     "Department or team (e.g., IT, Dev).\n"
     "Optional; public CAs no longer put it into certificates."},
    {"CN",
     "Common Name (CN):\n"
     "For TLS the host name (e.g., www.example.com); for a CA its display\n"
     "name; for email or code signing the person or company.\n"
     "Always in the subject; browsers match host names against the SAN."},
    {"Email",
     "Email Address (emailAddress):\n"
     "Contact address put into the subject (e.g., admin@example.com).\n"
     "Mail clients expect an S/MIME address in the SAN as well.\n"
     "Leave empty to leave it out."},
    {"serialNumber",
     "Subject Serial Number (serialNumber in the DN):\n"
     "An identifier of the subject itself, such as a company registration\n"
     "or device number - not the certificate's own serial number.\n"
     "Leave empty unless a CA or policy asks for it."},
    {"subject_street",
     "Street Address (street):\n"
     "Postal street of the subject (e.g., 1 Main Street).\n"
     "Optional; mostly seen in organisation-validated certificates."},
    {"subject_postal",
     "Postal Code (postalCode):\n"
     "ZIP or postal code of the subject (e.g., 94105).\n"
     "Optional; at most 31 characters."},
    {"subject_title",
     "Title (title):\n"
     "The subject's position or function (e.g., Engineer, Manager).\n"
     "Optional; used in personal certificates."},
    {"subject_gn",
     "Given Name (givenName):\n"
     "First name of a person (e.g., Jane).\n"
     "Optional; used with Surname in personal certificates."},
    {"subject_surname",
     "Surname (surname):\n"
     "Family name of a person (e.g., Doe).\n"
     "Optional; used with Given Name in personal certificates."},
    {"subject_dc1",
     "Domain Component 1 (DC):\n"
     "First label of a domain written as DC parts, e.g. example for\n"
     "example.com (DC=example, DC=com). Used in directory-style\n"
     "(LDAP / Active Directory) names; leave empty otherwise."},
    {"subject_dc2",
     "Domain Component 2 (DC):\n"
     "Next label of that domain, e.g. com for example.com.\n"
     "It follows Domain Component 1 in the subject; leave empty otherwise."},
    {"certFilename",
     "File the certificate is written to (e.g., cert.crt).\n"
     "The encoding follows Certificate Format (PEM or DER), not the extension.\n"
     "A relative name is saved beside the program."},
    {"keyFilename",
     "File the private key is written to (e.g., private.key), as PEM:\n"
     "PKCS#8 or traditional, encrypted when a cipher and password are set.\n"
     "Created readable by you only (0600); keep it secret and backed up."},
    {"pubKeyFilename",
     "File the public key is written to as PEM (e.g., public.key).\n"
     "Written for X25519, X448, Ed25519 and Ed448 keys; for an Ed25519 or\n"
     "Ed448 CA it names the CA's public key file. Safe to share."},
    {"DHparamFile",
     "File the DH parameters (prime p, generator g) are written to\n"
     "(e.g., dhparam.pem). Every peer of the DH key needs the same\n"
     "parameters; a standardized FFDHE group saves the slow prime search."},
    {"pfxEnabled",
     "Also bundle the private key and certificate into a PKCS#12 file\n"
     "(.pfx/.p12) protected by the PFX password. Windows, macOS, browsers\n"
     "and Java keystores import this format."},
    {"pfxFilename",
     "File the PKCS#12 bundle is written to (e.g., cert.pfx or cert.p12).\n"
     "It holds the private key, so it is created readable by you only (0600)."},
    {"pfxFriendlyName",
     "Display name (alias) stored with the key and certificate in the\n"
     "PKCS#12 (e.g., My Web Server). Windows and keystores show it on\n"
     "import; left empty, a default name is used."},
    {"pfxPassword",
     "Password of the PKCS#12 bundle: it encrypts the file and is needed\n"
     "to open it again (e.g., in the Inspect tab). Use a long passphrase:\n"
     "whoever has the file and the password has the private key."},
    {"flattenToPem",
     "Also write one PEM file with the private key followed by the\n"
     "certificate, named after the certificate file with _bundle.pem\n"
     "(created 0600). Handy for servers that read both from one file."},
    {"exportAsPkcs8",
     "Write the private key in PKCS#8 form (BEGIN PRIVATE KEY, or\n"
     "BEGIN ENCRYPTED PRIVATE KEY with a cipher), the standard container.\n"
     "Off: RSA, ECC and DSA keys use their traditional PEM form;\n"
     "X25519, X448, Ed25519 and Ed448 keys are always PKCS#8."},
    {"createEndEntity",
     "With a CA type: also create an end-entity certificate signed by\n"
     "the CA (e.g., a TLS server certificate), from the End-Entity\n"
     "section of the CA's .cnf. Off: only the CA key and certificate."},
    {"useExistingCA",
     "Sign with a CA you already have instead of generating one:\n"
     "its certificate (Root CA Cert) and key (Root CA Key, with the CA's\n"
     "key password) are read from the files below. With the CA directory\n"
     "on they are demoCA/cacert.pem and demoCA/private/cakey.pem."},
    {"caPassword",
     "Dual role:\n"
     "- Existing CA: password to DECRYPT the CA key for signing.\n"
     "- New CA: if set, the CA private key is written ENCRYPTED\n"
     "  (PKCS#8, AES-256-CBC). Empty = written unencrypted (warned).\n"
     "Saved only if 'Remember CA key password' is ticked in\n"
     "Settings (per-user key, this user+machine); never in bundles."},
    {"caKeyFilename",
     "Private key file of the CA (e.g., rootCA.key).\n"
     "A new CA's key is written here (0600); an existing CA's key is read\n"
     "from here to sign. Guard it well: it can issue any certificate."},
    {"csrNewKey",
     "Generate a fresh private key for this request and save it under\n"
     "Private Key File. Off: the request is made with the key already in\n"
     "that file (e.g., to renew a certificate with the same key)."},
    {"verifyCertFile",
     "The certificate to check (the leaf), PEM or DER (e.g., cert.crt).\n"
     "Its chain is built up to a trust anchor from the files below."},
    {"verifyCaFile",
     "Trusted root certificate(s): a PEM bundle or one DER certificate\n"
     "(e.g., rootCA.crt). Every certificate in it becomes a trust anchor;\n"
     "the system's certificate store is not used."},
    {"verifyUntrustedFile",
     "Optional intermediate certificates (PEM) that help build the chain\n"
     "but are never trusted on their own. Leave empty when the root\n"
     "signed the leaf directly."},
    {"verifyCheckCrl",
     "Also check the LEAF against a CRL - a revoked\n"
     "certificate then fails with 'certificate revoked'. The\n"
     "leaf is checked (not every chain level), the usable\n"
     "default for a small CA."},
    {"verifyCrlFile",
     "CRL of the leaf's issuer, PEM or DER (e.g., demoCA/crl/crl.pem).\n"
     "It must be signed by that issuer and still current; the first CRL\n"
     "in the file is used."},
    {"verifyButton",
     "Verify the certificate against the trust file at the current time.\n"
     "Shows VALID or the reason it failed, and the chain that was built."},
    {"returnedCertFilename",
     "The certificate the CA sent back for your request (PEM or DER,\n"
     "e.g., signed.crt). It must belong to the private key above; both are\n"
     "paired into the PFX output file."},
    {"chainFilename",
     "Optional CA certificates (intermediates, root; PEM, or one DER), added to\n"
     "the PFX after your certificate so that importers get the whole chain.\n"
     "Leave empty to bundle your certificate alone."},
    {"pairPfxButton",
     "Combine the private key, the returned certificate and the optional\n"
     "chain into the PFX output file, protected by the PFX password.\n"
     "Refused when the certificate does not belong to the key."},
    {"csrSanEntries",
     "Subject Alternative Names to REQUEST in the CSR, comma-\n"
     "separated OpenSSL syntax: DNS:host, IP:addr, email:addr.\n"
     "Public CAs generally take the certificate's SAN from\n"
     "here. Leave empty for none."},
    {"signExternalCsr",
     "Sign a request made elsewhere (its requester keeps the private key):\n"
     "subject and SAN come from the CSR, key usages and basic constraints\n"
     "from the CA's template. No key and no PFX are written."},
    {"externalCsrFilename",
     "The request file to sign (PEM or DER, e.g., request.csr).\n"
     "Its signature is checked before the CA signs it; the certificate\n"
     "goes to Certificate File Name."},
    {"caCertFilename",
     "Certificate file of the CA (e.g., rootCA.crt).\n"
     "A new CA certificate is written here; an existing one is read as\n"
     "the issuer. Give it to clients as their trust anchor."},
    {"PEMSettings",
     "Control how your .pfx/.p12 is protected with password-based encryption:\n"
     "\n"
     "Key/Cert PBE Algorithm:\n"
     "  - Default: PBES2 + PBKDF2 + AES-256-CBC (strong and modern).\n"
     "  - None: private key and certificates unencrypted (not recommended).\n"
     "  - 3DES, AES-128, RC4, RC2-40: legacy choices for old software.\n"
     "PBE Iterations:\n"
     "  PBKDF2 rounds for encrypting the key and the certificates.\n"
     "MAC Iterations:\n"
     "  PBKDF2 rounds for the top-level MAC over the whole file.\n"
     "MSIE Key Type:\n"
     "  Optional Windows key-usage flag: None, Signing Only, or\n"
     "  Signing+Encryption.\n"
     "\n"
     "Recommended: keep Default with more than 2048 PBE iterations and more\n"
     "than 1 MAC iteration, unless legacy tools must read the file."},
    {"pbeIterations",
     "PBKDF2 iteration count for encrypting the key and certificates in\n"
     "the PKCS#12 (e.g., 2048 or more; higher = stronger but slower to\n"
     "open). Values below 1 are raised to 1."},
    {"macIterations",
     "PBKDF2 iteration count for the top-level MAC (default=1 for compatibility)."},
    {"msieKeyType",
     "Microsoft key-usage attribute stored with the key in the PKCS#12:\n"
     "- None: no attribute (the usual choice)\n"
     "- Signing Only (KEY_SIG): Windows may use the key only to sign\n"
     "- Signing+Encryption (KEY_EX): signing and key exchange\n"
     "Only Windows (CryptoAPI) importers read it."},
    {"keyPbeCipher",
     "Cipher used to encrypt the private key inside the PKCS#12 (Default = PBES2+AES-256-CBC)."},
    {"certPbeCipher",
     "Cipher used to encrypt the certificates inside the PKCS#12.\n"
     "Default = PBES2+AES-256-CBC; None leaves the certificates readable\n"
     "without the password; 3DES or RC2-40 only for old importers."},
};

// With helpLookupObserver set, every lookup against this table is reported with found true or
// false. A widget key missing here then shows up as a false report, since the program itself
// raises no error.
const HelpTextMap commandHelp = {
    {"opensslCommand",
     "The OpenSSL command that will be executed.\n"
     "Generated from the selected parameters."},
    {"shellMode",
     "Choose the target script format:\n"
     "- CMD for Windows (.bat)\n"
     "- Bash for Unix/Linux (.sh)\n"
     "- PowerShell (.ps1)\n"
     "- Zsh (.zsh)"},
    {"scriptExportName",
     "Name of the script file to export.\n"
     "You can change the filename or extension."},
    {"exportScript",
     "Saves the command into a script file for reuse or inspection.\n"
     "Overwrites existing file if allowed."},
};

// Keys may hold spaces and capitals, as in "Restore Default Appearance" or "Dark", and callers
// must pass exactly that string. The ’ in the Classic text is covered by kLatinRanges; the glyphs
// merged when loadCjkGlyphs is set are not needed by any text here.
const HelpTextMap settingsHelp = {
    {"profileDescription",
     "A free description of this profile, shown with it in the profile list."},
    {"profileList",
     "Select a saved profile to load.\n"
     "Descriptions and timestamps are shown when available."},
    {"deleteProfile",
     "Deletes the selected profile permanently.\n"
     "This cannot be undone!"},
    {"showTooltips",
     "Enable or disable inline tooltips across all tabs."},
    {"showSystemInfo",
     "Toggle visibility of the System Info tab."},
    {"rememberPfxPassword",
     "Store the PFX (PKCS#12) export password inside the profile,\n"
     "encrypted with a per-user key kept in ~/.config/certavo, for THIS user on THIS machine only.\n"
     "Never included in exported bundles. Off: not written to disk,\n"
     "and any stored value is removed on the next save."},
    {"rememberPkcs8Password",
     "Store the PKCS#8 private-key passphrase inside the profile,\n"
     "encrypted with a per-user key kept in ~/.config/certavo, for THIS user on THIS machine only.\n"
     "Never included in exported bundles. Off (default): the passphrase\n"
     "is never written to disk."},
    {"loadCjkGlyphs",
     "Merge Chinese / Japanese / Korean glyphs into the UI font\n"
     "from the system fonts found by fontconfig (WenQuanYi Micro Hei / IPAGothic / Nanum Gothic).\n"
     "Needed to DISPLAY CJK PFX friendly names - decoding is\n"
     "always correct either way. Costs a few MB of RAM and a\n"
     "short rebuild; applies immediately."},
    {"rememberCaPassword",
     "Store the CA private-key passphrase inside the profile,\n"
     "encrypted with a per-user key kept in ~/.config/certavo, for THIS user on THIS machine only.\n"
     "This is the PKI's ROOT secret - leave OFF unless this is an\n"
     "isolated, single-user system. Never included in exported\n"
     "bundles; unticking removes the stored value on next save."},
    {"themeIndex",
     "Choose between Dark, Light, or Classic ImGui themes."},
    {"fontScale",
     "Adjust the Font scale.\n"
     "Useful for high-DPI displays or accessibility."},
    {"fontSize",
     "Adjust the Font size.\n"
     "Useful for high-DPI displays or accessibility."},
    {"rounding",
     "Frame and button rounding.\n"
     "0 = sharp corners, 12 = fully rounded."},
    {"alpha",
     "Controls window and widget transparency.\n"
     "Lower = more transparent."},
    {"padding",
     "Adjust space between window edges and content."},
    {"spacing",
     "Set distance between UI elements (buttons, sliders, etc)."},
    {"border",
     "Controls frame/border thickness.\n"
     "Set to 0 for borderless look."},
    {"Restore Default Appearance",
     "Reset all interface style options to the default look and behavior."},
    {"usePKI",
     "Will create the demoCA directory structure if not already present,\n"
     "and initialize its files. Needed for certificate tracking, CRLs, and OCSP support."},
    {"showStatusBar",
     "Show Status Bar at the bottom of the main window."},
    {"layout",
     "Shows or hides your saved panel arrangement settings."},
    {"saveLayout",
     "Save the current window and panel arrangement to \"imgui_layout.ini\"."},
    {"resetLayout",
     "Load the default panel arrangement from \"default_layout.ini\" (discarding any unsaved changes)."},
    {"profilePath",
     "Enter or select the filename of the profile (JSON) to load or save."},
    {"saveProfile",
     "Save your current settings into the file specified above."},
    {"loadProfile",
     "Load settings from the file specified above."},
    {"saveAsName",
     "Enter a new filename (without path) to save a copy of this profile."},
    {"saveProfileAs",
     "Save current settings under that new filename in the profiles folder."},
    {"exportZip",
     "Bundle the profile and its related files into a .zip archive for easy sharing."},
    {"Dark",
     "Dark: high-contrast, low-light UI theme"},
    {"Light",
     "Light: bright, paper-like UI theme"},
    {"Classic",
     "Classic: ImGui’s original default theme"},
};

// Each table is searched alone, so a key used in two tables gets each table's own text.
// authorityInfoAccess, for instance, is described here as a .cnf section and in extensionHelp as
// an extension.
const HelpTextMap configHelp = {
    {"tplCombo",
     "Pick one of the predefined section templates (X.509 extension sets) to add to your .cnf"},
    {"addTemplate",
     "Click to append the selected template to your configuration (duplicates are ignored)"},
    {"addCustom",
     "Add your custom-named section to the list"},
    {"nk",
     "Name of the new key to insert into this section"},
    {"nv",
     "Value corresponding to the new key"},
    {"addField",
     "Add the above key/value pair to the section"},
    {"applyCnf",
     "Apply all key/values to the .cnf buffer"},
    {"saveCnf",
     "Save the current buffer out to the .cnf file"},
    {"default",
     "Global defaults: sets the base directory, default key size, validity period, and other general OpenSSL behaviors."},
    {"ca",
     "CA section: points to your CA’s working directory, index file, and default policy."},
    {"CA_default",
     "Default CA profile: defines where the CA stores certs, CRLs, serial numbers, and its private key."},
    {"policy_match",
     "Policy MATCH: requires certain fields in CSRs to exactly match the CA’s values."},
    {"policy_loose",
     "Policy LOOSE: most fields are optional, but Common Name must still be supplied."},
    {"policy_strict",
     "Policy STRICT: all fields in the CSR must exactly match the CA’s values."},
    {"req",
     "req: default settings for the `openssl req` command (key size, prompts, etc.)."},
    {"req_distinguished_name",
     "req_distinguished_name: default DN (C, ST, L, O, OU, CN, email) for new CSRs."},
    {"req_attributes",
     "req_attributes: optional PKCS#9 attributes (challenge password, unstructured name)."},
    {"v3_ca",
     "v3_ca: X.509 extensions used when issuing CA certificates (basicConstraints, keyUsage, etc.)."},
    {"v3_req",
     "v3_req: X.509 extensions for end-entity certs (serverAuth, subjectAltName, etc.)."},
    {"usr_cert",
     "usr_cert: extensions for user/client certificates."},
    {"server_cert",
     "server_cert: extensions for TLS server certificates."},
    {"client_cert",
     "client_cert: extensions for TLS client certificates."},
    {"alt_names",
     "alt_names: alternate subject names (DNS names, IPs, emails)."},
    {"crl_ext",
     "crl_ext: CRL extension settings (authorityKeyIdentifier, distribution points)."},
    {"crl_distinguished_name",
     "crl_distinguished_name: DN fields used when issuing CRLs."},
    {"authorityInfoAccess",
     "authorityInfoAccess: OCSP responder URLs or issuer certificate locations."},
    {"ocsp",
     "ocsp: OCSP responder URL settings."},
    {"tsa",
     "tsa: Time-Stamp Authority extension settings (policy OIDs, timeStamping usage)."},
    {"useConfig",
     "Enable loading a custom OpenSSL config file."},
    {"cfgFile",
     "Path to your OpenSSL configuration file (e.g. extensions/config.cnf)."},
    {"cfgSection",
     "Which [section] in the .cnf should be used for certificate generation."},
    {"eeSectionCA",
     "If creating an end-entity under a CA, this is the name of the CA's leaf section,\n"
     "(e.g. if the CA section used is v3_ca_tls the \"ca_\" part will be removed and End-Entity section becomes v3_tls).\n"
     "and the End-Entity section needs to be embedded in the CA .cnf file.\n"},
};

// Like every table here, it is const and built during dynamic initialization. A global in another
// file that reads it during its own initialization may find it still empty, because initialization
// order across files is unspecified.
const HelpTextMap historyHelp = {
    {"historyList",
     "Shows all the OpenSSL commands you've run before; click one to load it back into the command box."},
    {"clearHistory",
     "Erase every saved command from your history list."},
    {"exportAsFile",
     "Enter the filename (e.g. myscript.bat or .sh) where the last command will be saved."},
    {"exportAll",
     "Write every command in your history to the file above, one per line."},
    {"exportSelected",
     "Write only the highlighted command to the file above."},
};
// clang-format on
