/*
 * Checks a PNG held in memory by walking its chunks, without decoding pixels. ReadWholeFile
 * supplies the bytes; InspectPng then steps from the signature to IEND, comparing the Crc32 of
 * each chunk it reaches with the stored one. The first defect found ends the walk through Invalid,
 * so the order of the checks decides which problem is reported.
 */
#include "PngFile.h"

#include <array>
#include <fstream>
#include <iterator>

namespace {

std::uint32_t BigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

std::uint32_t Crc32(const std::string& bytes, std::size_t from, std::size_t length) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> entries{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            entries[n] = c;
        }
        return entries;
    }();
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = from; i < from + length; ++i) {
        crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFFu] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

// Starts from a fresh PngFile, so a file that fails after its IHDR was read still reports width
// and height 0.
PngFile Invalid(const std::string& problem) {
    PngFile result;
    result.problem = problem;
    return result;
}

}  // namespace

PngFile InspectPng(const std::string& bytes) {
    static const std::string signature("\x89PNG\r\n\x1a\n", 8);
    if (bytes.compare(0, signature.size(), signature) != 0) {
        return Invalid("no PNG signature");
    }
    PngFile result;
    std::size_t at = signature.size();
    bool first = true;
    while (true) {
        // The smallest chunk is 12 bytes: length, type and CRC of 4 each, with no data. The
        // subtraction cannot wrap, because the signature check ensures 8 bytes and the length
        // check below keeps at within the file.
        if (bytes.size() - at < 12) {
            return Invalid("truncated before IEND");
        }
        const std::uint32_t length = BigEndian32(bytes, at);
        const std::string type = bytes.substr(at + 4, 4);
        if (length > bytes.size() - at - 12) {
            return Invalid("chunk " + type + " runs past the end of the file");
        }
        // The sum covers type and data but not the length field, hence length + 4.
        if (Crc32(bytes, at + 4, length + 4) != BigEndian32(bytes, at + 8 + length)) {
            return Invalid("bad CRC in chunk " + type);
        }
        if (first) {
            if (type != "IHDR" || length != 13) {
                return Invalid("first chunk is not a 13-byte IHDR");
            }
            result.width = BigEndian32(bytes, at + 8);
            result.height = BigEndian32(bytes, at + 12);
            first = false;
        }
        at += 12 + length;
        if (type == "IEND") {
            break;
        }
    }
    if (at != bytes.size()) {
        return Invalid("bytes after IEND");
    }
    result.valid = true;
    return result;
}

// A file that cannot be opened gives an empty string, which InspectPng reports as a missing
// signature.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
