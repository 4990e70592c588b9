/*
 * Holds a fixed table of device models, built at compile time, and hands out references and
 * pointers into it that stay valid for the whole run.
 */
#include "DeviceModel.h"

#include "Profile.h"

namespace {

// The ids "keypad" and "dials" are those older profiles hold.
constexpr std::array<DeviceModel, 5> kModels = {{
    {Profile::kKeypadDevice, "15 keys", 0, 5, 3, 0},
    {"keypad6", "6 keys", 1, 3, 2, 0},
    {"keypad32", "32 keys", 2, 8, 4, 0},
    {Profile::kDialsDevice, "8 keys, 4 dials and a touch strip", 7, 4, 2, 4},
    {"dials6", "36 keys, 6 dials and a touch strip", 13, 9, 4, 6},
}};

// A row that exceeds the profile's columns, rows or dials stops the build. The largest values in
// the table are 9 columns, 4 rows and 6 dials.
constexpr bool FitsTheProfile() {
    for (const DeviceModel& model : kModels) {
        if (model.columns > Profile::kColumns || model.rows > Profile::kRows ||
            model.dials > Profile::kDials) {
            return false;
        }
    }
    return true;
}
static_assert(FitsTheProfile(), "every model's keys and dials have their place in the profile");

}  // namespace

const std::array<DeviceModel, 5>& DeviceModels() {
    return kModels;
}

const DeviceModel* FindDeviceModel(const std::string& id) {
    for (const DeviceModel& model : kModels) {
        if (id == model.id) return &model;
    }
    return nullptr;
}

const DeviceModel& DefaultDeviceModel() {
    return kModels[0];
}
