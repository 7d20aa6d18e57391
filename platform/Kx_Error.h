#pragma once
// The exception of the engine's start-up failures; its message names the
// class, the operation and the failed condition.
#include <stdexcept>
#include <string>

#include "platform/win32/Win32_Error.h"

class EKxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Message, followed by what the platform found wrong outside the program
// (no display, no GLX...) when it knows.
inline std::string WithSystemCause(const std::string& Message) {
    const std::string& Cause = Win32LastError();
    return Cause.empty() ? Message : Message + ": " + Cause;
}
