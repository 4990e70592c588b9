/*
 * Builds a VorlaneState from the simulator's JSON report. Absent flags and numbers take defaults,
 * but a missing "layers", "shots", "id" or "name" throws.
 */
#include "VorlaneState.h"

VorlaneState VorlaneState::FromJson(const nlohmann::json& state) {
    VorlaneState parsed;
    parsed.broadcasting = state.value("broadcasting", false);
    parsed.recording = state.value("recording", false);
    parsed.autoLive = state.value("autoLive", false);
    const nlohmann::json& layers = state.at("layers");
    // Both bounds matter: a report of three layers leaves the last two at their defaults, and a
    // sixth is ignored.
    for (std::size_t index = 0; index < parsed.layers.size() && index < layers.size(); ++index) {
        const nlohmann::json& source = layers[index];
        Layer& layer = parsed.layers[index];
        layer.enabled = source.value("enabled", true);
        layer.preview = source.value("preview", 0);
        layer.live = source.value("live", 0);
        for (const nlohmann::json& shot : source.at("shots")) {
            layer.shots.push_back({shot.at("id").get<int>(), shot.at("name").get<std::string>()});
        }
    }
    return parsed;
}
