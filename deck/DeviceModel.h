#pragma once

#include <array>
#include <string>

/// One model of device the deck can play: its keys, its dials (each with its part of a
/// touch strip above it), and how the host names it to plugins.
struct DeviceModel {
    /// What the profile stores and the page's chooser sends.
    const char* id;
    /// What the page's chooser shows.
    const char* name;
    /// The host's number for the model, in "-info" and "deviceDidConnect".
    int type;
    int columns;
    int rows;
    /// Dials under a touch strip; 0 for a device of keys only.
    int dials;
};

/// Every model the deck offers, the 15-key model first. Keys are kept by their place in
/// the largest grid, so a key the chosen model cannot show stays in the profile.
const std::array<DeviceModel, 5>& DeviceModels();

/// The model with this id, or null.
const DeviceModel* FindDeviceModel(const std::string& id);

/// The 15-key model, which a profile without a device plays.
const DeviceModel& DefaultDeviceModel();
