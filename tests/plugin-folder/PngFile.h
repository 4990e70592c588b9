#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

/// What the checks need to know about a PNG file without decoding it: whether
/// its chunk structure is sound (signature, IHDR first, every CRC right, IEND
/// last) and the pixel size from IHDR.
struct PngFile {
    bool valid = false;
    std::string problem;  ///< why it is not valid; empty when it is
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

PngFile InspectPng(const std::string& bytes);

std::string ReadWholeFile(const std::filesystem::path& path);
