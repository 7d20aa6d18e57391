#pragma once
// Tests that type keys or move the pointer on one X display take turns, across
// processes (ctest runs tests in parallel under one virtual server). Hold one
// of these for as long as the test types, clicks or warps the pointer.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class TDisplayInputLock {
public:
    TDisplayInputLock() {
        const char* display = std::getenv("DISPLAY");
        const std::string name = std::string("/tmp/tolvern-input-") + (display ? display : "none") + ".lock";
        FFile = open(name.c_str(), O_RDWR | O_CREAT, 0666);
        if (FFile >= 0) flock(FFile, LOCK_EX);
    }
    ~TDisplayInputLock() {
        if (FFile >= 0) close(FFile);
    }
    TDisplayInputLock(const TDisplayInputLock&) = delete;
    TDisplayInputLock& operator=(const TDisplayInputLock&) = delete;

private:
    int FFile = -1;
};
