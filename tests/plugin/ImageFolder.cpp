/*
 * Writes a scratch folder of fake pictures and later recognises them from the Base64 text of an
 * image message. The constructor stores each entry of the name table as the whole content of its
 * own file, so decoding a picture yields its name directly. NameOf strips the data-URL prefix,
 * decodes with DecodeBase64 and looks the bytes up in that same table, without touching the disk.
 */
#include "ImageFolder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

const char* const ImageFolder::kNames[46] = {
    "unmappedLayer1",        "unmappedLayer2",     "unmappedLayer3",
    "unmappedLayer4",        "unmappedLayer5",     "clearLayer1",
    "clearLayer1Preview",    "clearLayer1Live",    "clearLayer2",
    "clearLayer2Preview",    "clearLayer2Live",    "clearLayer3",
    "clearLayer3Preview",    "clearLayer3Live",    "clearLayer4",
    "clearLayer4Preview",    "clearLayer4Live",    "clearLayer5",
    "clearLayer5Preview",    "clearLayer5Live",    "layer1",
    "layer1Preview",         "layer1Live",         "layer2",
    "layer2Preview",         "layer2Live",         "layer3",
    "layer3Preview",         "layer3Live",         "layer4",
    "layer4Preview",         "layer4Live",         "layer5",
    "layer5Preview",         "layer5Live",         "broadcastImage",
    "broadcastImageOFF",     "recordImage",        "recordImageOFF",
    "autoLiveImage",         "autoLiveImageOFF",   "goImageReady",
    "multishotImagePreview", "multishotImageLive", "goImage",
    "multishotImage",
};

ImageFolder::ImageFolder(const std::set<std::string>& missing, const std::set<std::string>& empty) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "vorlane-images-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the buffer must be writable and holds the
    // real folder name only after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    std::filesystem::create_directory(path + "/Images");
    for (const char* name : kNames) {
        if (missing.count(name) > 0) continue;
        std::ofstream file(path + "/Images/" + name + "@2x.png", std::ios::binary);
        // A name in the empty set still gets its file, because opening the stream already created
        // it with zero bytes.
        if (empty.count(name) == 0) file << name;
    }
}

ImageFolder::~ImageFolder() {
    std::error_code ignored;
    // The error_code overload keeps a filesystem error from throwing out of the destructor, which
    // would end the program.
    std::filesystem::remove_all(path, ignored);
}

std::string DecodeBase64(const std::string& text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) throw std::invalid_argument("Base64 length");
    std::string bytes;
    for (size_t at = 0; at < text.size(); at += 4) {
        int quad[4];
        int padding = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at + static_cast<size_t>(i)];
            // Padding counts only in the last two places of the final group; elsewhere '=' has no
            // value and throws below, as does a character after padding, such as "Z2=8".
            if (c == '=' && at + 4 == text.size() && i >= 2) {
                quad[i] = 0;
                ++padding;
            } else {
                if (padding > 0 || value(c) < 0) throw std::invalid_argument("Base64 text");
                quad[i] = value(c);
            }
        }
        // Four 6-bit values make 24 bits: "Z28=" gives 25, 54, 60, 0, so 0x676F00, and one padding
        // drops the last byte, leaving "go".
        const long group = (quad[0] << 18) | (quad[1] << 12) | (quad[2] << 6) | quad[3];
        bytes += static_cast<char>((group >> 16) & 0xFF);
        if (padding < 2) bytes += static_cast<char>((group >> 8) & 0xFF);
        if (padding < 1) bytes += static_cast<char>(group & 0xFF);
    }
    return bytes;
}

std::string ImageFolder::NameOf(const std::string& image) {
    static const std::string kPrefix = "data:image/png;base64,";
    if (image.empty()) return "";
    std::string text = image;
    if (text.compare(0, kPrefix.size(), kPrefix) == 0) text = text.substr(kPrefix.size());
    try {
        const std::string bytes = DecodeBase64(text);
        for (const char* name : kNames) {
            if (bytes == name) return name;
        }
    } catch (const std::invalid_argument&) {
    }
    // Reached by malformed Base64 and by bytes matching no name, including a bare prefix with
    // nothing after it.
    return "?";
}
