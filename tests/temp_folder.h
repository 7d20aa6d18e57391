#pragma once
// A fresh folder under the system temp folder, removed with everything in it,
// and the files that are not regular files, for readers that must refuse them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class TTempFolder {
public:
    explicit TTempFolder(const std::string& prefix) {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "_XXXXXX")).string();
        if (!mkdtemp(pattern.data())) ADD_FAILURE() << "cannot create a folder like " << pattern;
        FPath = pattern;
    }
    ~TTempFolder() { std::filesystem::remove_all(FPath); }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath;
};

// A FIFO without a writer (a reader would block on it) at Fifo and, when
// given, a link to /dev/zero (a reader would never reach its end) at Device.
inline void MakeNotRegularFiles(const std::filesystem::path& Fifo, const std::filesystem::path& Device = {}) {
    ASSERT_EQ(mkfifo(Fifo.c_str(), 0600), 0) << Fifo;
    if (!Device.empty()) std::filesystem::create_symlink("/dev/zero", Device);
}

// While it lives, a reader blocked on such a file ends the test by SIGALRM
// instead of hanging it.
class TReaderTimeout {
public:
    TReaderTimeout() { alarm(20); }
    ~TReaderTimeout() { alarm(0); }
    TReaderTimeout(const TReaderTimeout&) = delete;
    TReaderTimeout& operator=(const TReaderTimeout&) = delete;
};
