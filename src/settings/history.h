#pragma once

// Replaces commandHistory with the non-empty lines of history.log; silent when it cannot be read.
void LoadHistory();
// Rewrites history.log from commandHistory, one entry a line; silent, and a failure keeps the old file.
void SaveHistory();
