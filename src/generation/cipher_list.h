#pragma once

// Fills cipherNames/cipherNids from the loaded providers, after "Default" and "None (cleartext)".
void BuildCipherList();
// Points cipherComboItems at the current names, for the list widgets.
void RebuildCipherComboItems();
