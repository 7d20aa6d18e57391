#pragma once
// The units under test read files by name, so each fuzz input is written to
// one file of this process first.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class TFuzzInputFile {
public:
    explicit TFuzzInputFile(const std::string& name)
        : FPath(std::filesystem::temp_directory_path() /
                ("tolvern_fuzz_" + std::to_string(getpid()) + "_" + name)) {}
    ~TFuzzInputFile() { std::filesystem::remove(FPath); }
    TFuzzInputFile(const TFuzzInputFile&) = delete;
    TFuzzInputFile& operator=(const TFuzzInputFile&) = delete;

    const std::string& Write(const std::uint8_t* data, std::size_t size) {
        std::ofstream out(FPath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out.flush()) std::abort();  // a full temp folder must not pass for a finding-free run
        return FPath;
    }

private:
    const std::string FPath;
};
