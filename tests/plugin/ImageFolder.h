#pragma once

#include <set>
#include <string>

/// A temporary folder holding "Images/" with the 46 key pictures as small distinct
/// files, each containing its own name (for example "layer3Live"). A picture the
/// plugin sends can then be named with `NameOf`, independently of the artwork and of
/// the plugin's own encoder. The destructor removes the folder.
class ImageFolder {
public:
    /// `missing` files are not written; `empty` files are written with no bytes.
    explicit ImageFolder(const std::set<std::string>& missing = {},
                         const std::set<std::string>& empty = {});
    ~ImageFolder();

    ImageFolder(const ImageFolder&) = delete;
    ImageFolder& operator=(const ImageFolder&) = delete;

    /// The folder that holds "Images/"; start the plugin with it as working directory.
    const std::string& Path() const { return path; }

    /// The picture's name ("layer3Live", "unmappedLayer2", ...) of an image text as sent
    /// in "setImage" (with or without the data-URL prefix); "" for an empty image and
    /// "?" for text that is not one of the pictures.
    static std::string NameOf(const std::string& image);

    /// The 46 picture names in slot order.
    static const char* const kNames[46];

private:
    std::string path;
};

/// Standard Base64 decoding, written independently of the plugin's encoder; throws
/// std::invalid_argument on text that is not Base64.
std::string DecodeBase64(const std::string& text);
