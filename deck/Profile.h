#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

/// One placed key: where it sits, which action it runs and what the host keeps for it.
struct ProfileKey {
    int column = 0;
    int row = 0;
    std::string action;
    /// Opaque and stable across restarts, so a plugin sees the same key again.
    std::string context;
    nlohmann::json settings = nlohmann::json::object();
    /// "Keypad" for a key, "Encoder" for a dial (whose row is always 0).
    std::string controller = "Keypad";
};

/// Everything the deck keeps between runs.
struct Profile {
    /// The largest key grid of the devices the deck plays (DeviceModels); keys are kept by
    /// their place in it.
    static constexpr int kColumns = 9;
    static constexpr int kRows = 4;
    /// The 15-key model.
    static constexpr const char* kKeypadDevice = "keypad";
    /// The model with 4 × 2 keys, four dials and a touch strip under the keys.
    static constexpr const char* kDialsDevice = "dials";
    /// The most dials a device has.
    static constexpr int kDials = 6;

    /// Which device the deck plays: the id of one of DeviceModels.
    std::string device = kKeypadDevice;
    /// Every key placed, also those outside the current device's grid: a switch to a
    /// smaller device hides them and a switch back shows them again.
    std::vector<ProfileKey> keys;
    /// The dials by column, also those the current device does not have.
    std::vector<ProfileKey> dials;
};

class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// Checks and converts profile text. Throws ProfileError naming what is wrong.
Profile ParseProfile(const std::string& text);
/// The text SaveProfile writes: JSON with one key per line.
std::string ProfileText(const Profile& profile);

struct ProfileLoad {
    Profile profile;
    /// Non-empty when something a person should know happened (a corrupt file moved aside).
    std::string notice;
};

/// Reads the profile at path. A missing file gives an empty profile. Only a
/// regular file is read, and opening it never waits (a FIFO in its place is
/// refused at once). A file that cannot be used is renamed to "<path>.corrupt-<time>" and an empty
/// profile is returned with a notice; it is never overwritten in place.
/// Throws ProfileError when the file can neither be read nor moved aside.
ProfileLoad LoadProfile(const std::string& path);

/// Makes `folder` and any missing parents, each with mode 0700 (keys and the
/// page token are the user's alone). Throws ProfileError.
void MakeFolders(const std::string& folder);

/// Throws ProfileError, saying why and what to do, unless `folder` is a folder that only
/// this user (or the system) can write in: owned by this user or by root, and writable
/// neither by its group nor by others.
void CheckProfileFolder(const std::string& folder);

/// Writes the profile atomically: a temporary file beside it, flushed to
/// disk, then renamed over the old one, so a crash leaves the old or the new
/// file and never half of one. Creates a missing folder (mode 0700).
/// Throws ProfileError.
void SaveProfile(const std::string& path, const Profile& profile);
