// Pass-phrase prompt guard for tests: a library read that asks for a pass phrase on the terminal would hang
// the test, so such reads are run where nobody answers and a hang is reported instead.
#pragma once

#include <functional>
#include <string>

// Runs work in a forked child whose controlling terminal is a pseudo-terminal nobody types into; the text it
// returns comes back in result. False when the child did not finish within timeoutMs (it is killed then).
bool RunWithSilentTerminal(const std::function<std::string()>& work, std::string& result, int timeoutMs = 120000);
