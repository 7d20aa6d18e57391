#pragma once
// The exception of the engine's start-up failures; its message names the
// class, the operation and the failed condition.
#include <stdexcept>

class EKxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
