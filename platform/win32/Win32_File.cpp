/*
 * Opens first and then judges the open descriptor, so the checks and the later reads concern the
 * same file even if the name changes hands.
 */
#include "platform/win32/Win32_File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

TFile OpenRegularFile(const std::string& Name, std::uintmax_t MaxBytes, std::string& Reason) {
    // Non-blocking, so that opening a FIFO without a writer returns at once.
    const int Fd = open(Name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (Fd < 0) {
        Reason = std::strerror(errno);
        return nullptr;
    }
    struct stat Info {};
    // A directory also opens read-only, and is turned away here.
    if (fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode)) {
        Reason = "not a regular file";
    } else if (static_cast<std::uintmax_t>(Info.st_size) > MaxBytes) {
        Reason = "larger than " + std::to_string(MaxBytes) + " bytes";
    } else if (std::FILE* File = fdopen(Fd, "rb")) {
        fcntl(Fd, F_SETFL, fcntl(Fd, F_GETFL) & ~O_NONBLOCK);
        // The stream now owns the descriptor; only the failed branches reach the close below.
        return TFile(File);
    } else {
        Reason = std::strerror(errno);
    }
    close(Fd);
    return nullptr;
}

bool IsRegularFile(const std::string& Name) {
    struct stat Info {};
    return stat(Name.c_str(), &Info) == 0 && S_ISREG(Info.st_mode);
}
