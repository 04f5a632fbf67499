// Runs one button action so that no exception leaves a Begin/End pair open: a throw becomes the status
// "Internal exception occurred." at level Error.
#pragma once

#include <functional>

// True when the action returned normally.
bool RunGuarded(const std::function<void()>& action);
// Window-level backstop: runs draw; if it throws, every window, child and stack entry opened inside it is
// closed again (back to the window depth at the call), and the status reports the exception.
bool DrawGuarded(const std::function<void()>& draw);
