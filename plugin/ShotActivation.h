#pragma once

#include <cstdint>
#include <string>

class HeldBridge;
class ShotCatalogue;

/// How the calls that put one shot into preview ended.
enum class ActivationOutcome {
    Done,
    /// The name is no longer listed on the layer.
    NotListed,
    /// A call failed; the press gives up.
    Failed,
};

/// The step that shot and multishot presses share: selects `layer` and puts the shot on it
/// into preview, by name when `name` is not empty (the key's own shot wherever it sits now),
/// else at the 0-based `index`, giving up at the first call that fails. `index` is set to the
/// position of the shot that went on as far as `catalogue` knows it (-1 when it does not),
/// `shotId` to its identifier.
ActivationOutcome ActivateShot(HeldBridge& held, const ShotCatalogue& catalogue, std::uint8_t layer,
                               std::int8_t& index, const std::string& name, std::int32_t& shotId);
