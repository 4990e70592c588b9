#include "ShotActivation.h"

#include <optional>

#include "BridgeMutex.h"
#include "ShotCatalogue.h"

ActivationOutcome ActivateShot(HeldBridge& held, const ShotCatalogue& catalogue, std::uint8_t layer,
                               std::int8_t& index, const std::string& name, std::int32_t& shotId) {
    if (!held.SwitchLayer(layer)) return ActivationOutcome::Failed;
    shotId = name.empty() ? held.GetShotIDByIndex(index + 1) : held.GetShotIDByName(name);
    if (shotId <= 0) return name.empty() ? ActivationOutcome::Failed : ActivationOutcome::NotListed;
    if (!held.SetActiveShot(shotId)) return ActivationOutcome::Failed;
    if (!name.empty()) {
        // Where the shot sits as far as the catalogue knows; a shot it has not read yet
        // is marked on the pressed key alone until the next read.
        const std::optional<std::uint8_t> position = catalogue.PositionOf(layer, shotId);
        index = position ? static_cast<std::int8_t>(*position) : std::int8_t{-1};
    }
    return ActivationOutcome::Done;
}
