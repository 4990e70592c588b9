#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "VorlaneState.h"

/// What a key or a dial on screen should show, from Vorlane's state and the key's settings
/// alone: the soak's model of the plugin's intended behaviour, written from what the
/// operator is meant to see, not from how the plugin works it out. Only the texts' layout
/// is the plugin's own (a title's two short lines, a strip line's shortened name), taken
/// from its title and strip functions, which their own tests check.
namespace intended {

/// One face to compare with what the deck shows.
struct Face {
    /// The picture's name; "" is the action's own picture (nothing sent, or the empty image).
    std::optional<std::string> image;
    /// The title; "" also when no title was ever sent. Empty: not judged.
    std::optional<std::string> title;
    /// A dial's strip items that must be as given (other items are not judged).
    nlohmann::json items = nlohmann::json::object();
};

/// What the key should show. `state` is null while Vorlane is not linked (not running, or
/// the host says it is not). `stored` are the settings the host keeps for the key now,
/// which include what the plugin wrote back; `settings` those the plugin was last given.
/// `dialAtRest`: the dial has not been turned for longer than its rest time, so its browse
/// items are judged too. `toggleTitleFree`: no press of the toggle key is recent enough to
/// explain the title that asks for a hold.
Face Of(const std::string& action, const nlohmann::json& settings, const nlohmann::json& stored,
        const VorlaneState* state, bool dialAtRest, bool toggleTitleFree);

/// The first difference between what the deck shows and `face`, in words; empty when none.
std::string Difference(const Face& face, const std::optional<std::string>& image,
                       const std::optional<std::string>& title, const nlohmann::json& items);

}  // namespace intended
