#include "ui/section_templates.h"

// Defined in this one file so that the two tables are initialised in its order.
const std::vector<SectionTemplate> sectionTemplates = {
    {"v3_ca",
     {{"basicConstraints", "critical,CA:TRUE"},
      {"keyUsage", "critical,keyCertSign,cRLSign"},
      {"subjectKeyIdentifier", "hash"},
      {"authorityKeyIdentifier", "keyid:always,issuer"}}},
    {"alt_names", {{"DNS.1", "localhost"}, {"IP.1", "127.0.0.1"}, {"email.1", "admin@example.com"}}},
};

const std::map<std::string, HelpTextMap> sectionKeyHelp = {};
