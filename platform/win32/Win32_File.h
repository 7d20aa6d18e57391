#pragma once
// Opening the files the program reads: regular files only (after following
// links), of a bounded size. A FIFO would block the reader, and a device such
// as /dev/zero never ends.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

struct TFileCloser {
    void operator()(std::FILE* File) const { std::fclose(File); }
};
using TFile = std::unique_ptr<std::FILE, TFileCloser>;

// The file opened for reading, or null with Reason saying why (the system's
// text, "not a regular file" or "larger than N bytes").
TFile OpenRegularFile(const std::string& Name, std::uintmax_t MaxBytes, std::string& Reason);
// Whether Name is a regular file, following links.
bool IsRegularFile(const std::string& Name);
