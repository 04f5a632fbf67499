// The application state back at its initial values, for every test's way in and out.
#pragma once

void ResetAppState();
