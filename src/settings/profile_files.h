#pragma once

// Fills profileNames from the profiles folder.
void ListProfiles();
