#pragma once

// Checks or creates the CA directory and sets pkiReady.
void InitCaWorkspace();
