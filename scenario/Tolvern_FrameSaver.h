#pragma once
// Frames of the window as numbered PNG files, for making a video of a run.
#include <cstdint>
#include <string>
#include <vector>

class TFrameSaver {
public:
    // Every Every-th frame into Folder, which must exist.
    TFrameSaver(const std::string& Folder, long Every);

    // Frame's file, when Frame is one to save: the finished picture in the
    // current context's back buffer, Width x Height. Raises EKxError when the file cannot be written.
    void Save(long Frame, std::int32_t Width, std::int32_t Height);
    // Folder/frame_000001.png for frame 1: names sort in frame order.
    std::string FileName(long Frame) const;

private:
    std::string FFolder;
    long FEvery;
    std::vector<std::uint8_t> FPixels;
};
