/*
 * Reads, checks and writes the deck's saved profile as JSON, and makes and checks the folder that
 * holds it. LoadProfile reads with a size cap and hands the text to ParseProfile, which returns a
 * complete profile or throws; text it refuses is moved aside and an empty profile with a notice
 * takes its place. SaveProfile goes the other way, through MakeFolders, ProfileText and a
 * replacing write. CheckProfileFolder is not called by the others, so a caller that relies on its
 * promise must run it as a step of its own.
 */
#include "Profile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>

#include "DeviceModel.h"
#include "JsonLimits.h"
#include "JsonMembers.h"
#include "ParentFolder.h"
#include "ReplacingWrite.h"
#include "WholeFile.h"

namespace {

/// A profile holds fifteen keys and their settings; anything near this size is not one.
constexpr std::size_t kMaximumProfileBytes = 16 * 1024 * 1024;

// The default argument reads errno at each call, so a call that relies on it belongs directly
// after the failed system call. Callers that hold a saved error code pass it instead.
std::string SystemError(const std::string& what, const std::string& path, int error = errno) {
    return what + " " + path + ": " + std::strerror(error);
}

// The limit is exclusive: with 9, the values 0 to 8 pass and the message says 0..8. A number
// written as 3.0 is refused, since JSON parsing makes it a floating-point value.
int IntegerMember(const nlohmann::json& key, const char* name, int limit, std::size_t position) {
    auto member = key.find(name);
    if (member == key.end() || !member->is_number_integer()) {
        throw ProfileError("key " + std::to_string(position) + " has no integer \"" + name + "\"");
    }
    // The range is checked in the wide type, before narrowing, so a value such as 4294967296 is
    // refused instead of turning into 0 as an int.
    auto value = member->get<long long>();
    if (value < 0 || value >= limit) {
        throw ProfileError("key " + std::to_string(position) + " has \"" + name + "\" outside 0.." +
                           std::to_string(limit - 1));
    }
    return static_cast<int>(value);
}

// Empty text is refused just like a missing member, so a parsed key or dial has a non-empty action
// and context.
std::string RequiredTextMember(const nlohmann::json& key, const char* name, std::size_t position) {
    std::string text = ReadStringMember(key, name, "");
    if (text.empty()) {
        throw ProfileError("key " + std::to_string(position) + " has no text \"" + name + "\"");
    }
    return text;
}

std::string TimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    localtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &parts);
    return text;
}

}  // namespace

// Works from the top down: it calls itself for the parent until it meets an existing folder or one
// of the three end cases, then creates each level on the way back.
void MakeFolders(const std::string& folder) {
    if (folder.empty() || folder == "/" || folder == ".") {
        return;
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) {
        if (!S_ISDIR(info.st_mode)) {
            throw ProfileError(folder + " is not a folder");
        }
        return;
    }
    MakeFolders(files::ParentFolder(folder));
    // Another process may create the folder between the stat and this call, so EEXIST counts as
    // success.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw ProfileError(SystemError("cannot create the folder", folder));
    }
}

void CheckProfileFolder(const std::string& folder) {
    // stat follows symbolic links, so the owner and mode judged below are those of the folder a
    // link points to.
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        throw ProfileError(SystemError("cannot look at the profile folder", folder));
    }
    if (!S_ISDIR(info.st_mode)) {
        throw ProfileError("the profile folder " + folder + " is not a folder");
    }
    // Whoever may create names in the folder could plant a link or a file of their own
    // where the deck writes, or put a profile of their making in place of its own.
    const std::string advice =
        "; the deck keeps its keys and the page's token there, so the folder must be yours "
        "alone: choose another with --profile, or ";
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        throw ProfileError("the profile folder " + folder + " belongs to another user (uid " +
                           std::to_string(info.st_uid) + ")" + advice + "make it your own");
    }
    // Either write bit is enough to refuse. Mode 0775 is reported as writable by "its group"; 0777
    // has both bits set and is reported as "others".
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        throw ProfileError("the profile folder " + folder + " can be written by " +
                           ((info.st_mode & S_IWOTH) != 0 ? "others" : "its group") + " (mode " +
                           mode + ")" + advice + "run chmod go-w " + folder);
    }
}

Profile ParseProfile(const std::string& text) {
    if (text.size() > kMaximumProfileBytes) {
        throw ProfileError("larger than " + std::to_string(kMaximumProfileBytes >> 20) + " MiB");
    }
    // Checked on the raw text, before a document is built from it, because later work on nested
    // values, such as dump(), recurses once per level.
    if (NestsDeeperThan(text, kMaximumFileDepth)) {
        throw ProfileError("nested deeper than " + std::to_string(kMaximumFileDepth) + " levels");
    }
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& error) {
        throw ProfileError(std::string("not valid JSON (") + error.what() + ")");
    }
    if (!document.is_object()) {
        throw ProfileError("not a JSON object");
    }
    auto keys = document.find("keys");
    if (keys == document.end() || !keys->is_array()) {
        throw ProfileError("no \"keys\" list");
    }
    Profile profile;
    // Places and contexts already used. The contexts set also serves the dials below, so a dial
    // cannot reuse a key's context.
    std::set<std::pair<int, int>> taken;
    std::set<std::string> contexts;
    for (std::size_t position = 0; position < keys->size(); ++position) {
        const auto& entry = (*keys)[position];
        if (!entry.is_object()) {
            throw ProfileError("key " + std::to_string(position) + " is not an object");
        }
        ProfileKey key;
        // The bounds are those of the largest grid, not of the chosen device, so a key at column 8
        // is accepted in a 15-key profile and survives a switch of device.
        key.column = IntegerMember(entry, "column", Profile::kColumns, position);
        key.row = IntegerMember(entry, "row", Profile::kRows, position);
        key.action = RequiredTextMember(entry, "action", position);
        key.context = RequiredTextMember(entry, "context", position);
        auto settings = entry.find("settings");
        // Absent settings leave the empty object that ProfileKey starts with, while an explicit
        // null is refused because it is not an object.
        if (settings != entry.end()) {
            if (!settings->is_object()) {
                throw ProfileError("key " + std::to_string(position) +
                                   " has settings that are not an object");
            }
            key.settings = *settings;
        }
        if (!taken.insert({key.column, key.row}).second) {
            throw ProfileError("two keys at column " + std::to_string(key.column) + ", row " +
                               std::to_string(key.row));
        }
        if (!contexts.insert(key.context).second) {
            throw ProfileError("two keys share the context " + key.context);
        }
        profile.keys.push_back(std::move(key));
    }
    // Profiles that name no device count as the 15-key model, which matches ProfileText leaving
    // the member out for that model when there are no dials.
    const std::string device = ReadStringMember(document, "device", Profile::kKeypadDevice);
    if (FindDeviceModel(device) == nullptr) {
        throw ProfileError("unknown device \"" + device + "\"");
    }
    profile.device = device;
    auto dials = document.find("dials");
    if (dials != document.end() && !dials->is_array()) {
        throw ProfileError("\"dials\" is not a list");
    }
    std::set<int> dialColumns;
    // The first test keeps the loop from touching a missing "dials" member, which simply gives a
    // profile without dials.
    for (std::size_t position = 0; dials != document.end() && position < dials->size();
         ++position) {
        const auto& entry = (*dials)[position];
        const std::string where = "dial " + std::to_string(position);
        if (!entry.is_object()) {
            throw ProfileError(where + " is not an object");
        }
        ProfileKey dial;
        dial.controller = "Encoder";
        dial.column = IntegerMember(entry, "column", Profile::kDials, position);
        dial.action = RequiredTextMember(entry, "action", position);
        dial.context = RequiredTextMember(entry, "context", position);
        auto settings = entry.find("settings");
        if (settings != entry.end()) {
            if (!settings->is_object()) {
                throw ProfileError(where + " has settings that are not an object");
            }
            dial.settings = *settings;
        }
        if (!dialColumns.insert(dial.column).second) {
            throw ProfileError("two dials at column " + std::to_string(dial.column));
        }
        if (!contexts.insert(dial.context).second) {
            throw ProfileError("two keys share the context " + dial.context);
        }
        profile.dials.push_back(std::move(dial));
    }
    return profile;
}

// One key per line: readable, and never larger than a few bytes per key
// beyond the settings themselves, however they nest (indenting every level
// would cost the square of their depth).
std::string ProfileText(const Profile& profile) {
    std::string text = "{\n  \"version\": 1,\n  \"keys\": [";
    // The first entry gets only a line break and later ones a comma as well, so the list never
    // ends in a stray comma.
    const char* separator = "\n    ";
    for (const auto& key : profile.keys) {
        const nlohmann::json entry = {{"column", key.column},
                                      {"row", key.row},
                                      {"action", key.action},
                                      {"context", key.context},
                                      {"settings", key.settings}};
        text += separator;
        // An indent of -1 keeps the whole entry on one line. The replace handler writes U+FFFD for
        // invalid UTF-8, where the default would throw and stop the save.
        text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        separator = ",\n    ";
    }
    text += profile.keys.empty() ? "]" : "\n  ]";
    // The 15-key profile stays as it always was, so older decks can read it.
    if (profile.device != Profile::kKeypadDevice || !profile.dials.empty()) {
        text += ",\n  \"device\": " + nlohmann::json(profile.device).dump() + ",\n  \"dials\": [";
        separator = "\n    ";
        for (const auto& dial : profile.dials) {
            const nlohmann::json entry = {{"column", dial.column},
                                          {"action", dial.action},
                                          {"context", dial.context},
                                          {"settings", dial.settings}};
            text += separator;
            text += entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            separator = ",\n    ";
        }
        text += profile.dials.empty() ? "]" : "\n  ]";
    }
    text += "\n}\n";
    return text;
}

ProfileLoad LoadProfile(const std::string& path) {
    ProfileLoad result;
    // A file beyond the limit is not read to its end: it is refused as it stands. A FIFO
    // or a device in its place would keep the deck waiting before it ever serves a page,
    // so the open never waits and only a regular file is read.
    files::OpenOptions options;
    options.nonBlocking = true;
    options.regularOnly = true;
    // One byte more than the limit is allowed in, so that ParseProfile can tell an oversized file
    // from one of exactly 16777216 bytes, which still passes its size check.
    const files::FileRead read = files::ReadWholeFile(path, options, kMaximumProfileBytes + 1);
    if (!read.Succeeded()) {
        // Only a file that does not exist counts as a first start. Other read failures throw and
        // leave the file where it is, since its content was never judged.
        if (read.failure == files::ReadFailure::Open && read.error == ENOENT) {
            return result;
        }
        if (read.failure == files::ReadFailure::NotRegular) {
            throw ProfileError("the profile " + path +
                               " is not a regular file; move it away to start with an empty one");
        }
        throw ProfileError(SystemError("cannot read the profile", path, read.error));
    }
    const std::string& text = read.bytes;
    try {
        result.profile = ParseProfile(text);
        return result;
    } catch (const ProfileError& error) {
        std::string aside = path + ".corrupt-" + TimeStamp();
        // rename would silently replace an existing file, so a free name is sought first. If the
        // plain name is taken, the next one tried ends in "-2", then "-3"; the time is read anew
        // for each.
        for (int attempt = 2; access(aside.c_str(), F_OK) == 0; ++attempt) {
            aside = path + ".corrupt-" + TimeStamp() + "-" + std::to_string(attempt);
        }
        // The new name is in the same folder, so this is a plain rename without copying. If it
        // fails, the load throws, because starting empty would let the next save overwrite the
        // refused file.
        if (std::rename(path.c_str(), aside.c_str()) != 0) {
            throw ProfileError("the profile " + path + " cannot be used (" + error.what() +
                               ") and cannot be moved aside: " + std::strerror(errno));
        }
        result.notice = "The profile " + path + " could not be used (" + error.what() +
                        "); it was moved to " + aside + " and the deck starts empty.";
        return result;
    }
}

void SaveProfile(const std::string& path, const Profile& profile) {
    MakeFolders(files::ParentFolder(path));
    // The temporary gets a random name: one others could foresee could be planted first.
    files::ReplaceOptions options;
    // Readable and writable by the owner alone.
    options.mode = 0600;
    options.flushFile = true;
    // The rename itself is only durable once the folder entry is on disk.
    options.flushFolder = true;
    const files::ReplaceResult replaced =
        files::WriteReplacing(path, ProfileText(profile), options);
    // Flush and write failures name the temporary file, where they happened, while a failed rename
    // names the profile itself. Steps without a case of their own are reported as write failures.
    switch (replaced.failed) {
        case files::ReplaceResult::Step::None:
            return;
        case files::ReplaceResult::Step::Flush:
            throw ProfileError(SystemError("cannot flush", replaced.temporaryPath, replaced.error));
        case files::ReplaceResult::Step::Rename:
            throw ProfileError(SystemError("cannot replace", path, replaced.error));
        default:
            throw ProfileError(SystemError("cannot write", replaced.temporaryPath, replaced.error));
    }
}
