#include "ca/ca_directory.h"

#include "settings/app_state.h"

// The CA directory is not managed yet.
void InitCaWorkspace() { app.pkiReady = false; }
