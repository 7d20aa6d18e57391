#pragma once
// A file of the run (a recording, a replay, a stats file) that cannot be read
// or written, or is refused; the message names the file.
#include <stdexcept>

class ERunFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
