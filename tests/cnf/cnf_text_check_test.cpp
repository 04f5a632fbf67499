/*
 * Checks that CnfTextLoadError returns an empty string for a text that loads, and otherwise the
 * reason with the failing line, for empty, plain, variable and bad-header texts.
 */
#include "cnf/cnf_text_check.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <string>

namespace {

TEST(CnfTextCheckTest, NamesWhyATextDoesNotLoad) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // "" when it loads
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"plain section", "[a]\nk = v\n", ""},
        {"variable defined before use", "[a]\ndir = /tmp\nx = $dir/y\n", ""},
        {"unknown variable", "a = $nosuch\n", "variable has no value (line 1)"},
        // Sorted keys put "certs" before "dir", as the builder renders CA_default.
        {"variable used before its key", "[CA_default]\ncerts = $dir/certs\ndir = ./demoCA\n",
         "variable has no value (line 2)"},
        {"unclosed header", "[a\nk = v\n", "missing close square bracket (line 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CnfTextLoadError(c.text), c.error);
        // The error queue must be empty after each call, whether the text loaded or not, so no
        // stale error reaches a later OpenSSL call on this thread.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

}  // namespace
