#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

/// Vorlane's state as the simulator reports it (sim.State): the truth the keys must show.
struct VorlaneState {
    struct Shot {
        int id = 0;
        std::string name;
        bool operator==(const Shot& other) const { return id == other.id && name == other.name; }
    };
    struct Layer {
        bool enabled = true;
        int preview = 0;
        int live = 0;
        /// Position 1 (the Clear Layer shot) first, as Vorlane counts.
        std::vector<Shot> shots;
        bool operator==(const Layer& other) const {
            return enabled == other.enabled && preview == other.preview && live == other.live &&
                   shots == other.shots;
        }
        bool operator!=(const Layer& other) const { return !(*this == other); }
    };

    bool broadcasting = false;
    bool recording = false;
    bool autoLive = false;
    /// Layer L is element L-1.
    std::array<Layer, 5> layers;

    static VorlaneState FromJson(const nlohmann::json& state);

    const Layer& Of(int layer) const { return layers[static_cast<std::size_t>(layer - 1)]; }
    bool TogglesEqual(const VorlaneState& other) const {
        return broadcasting == other.broadcasting && recording == other.recording &&
               autoLive == other.autoLive;
    }
};
