/*
 * Keeps the state of the show in memory and answers questions about it. Shots are referred to by
 * identifier, and an index from identifier to layer lets a shot be activated without naming its
 * layer. Replacing a layer's shots therefore rebuilds the index, and only then can stale preview
 * and live marks be found. Zero stands for no shot throughout, which works because identifiers are
 * handed out from 1.
 */
#include "Show.h"

#include <stdexcept>

// The "Clear Layer" shots take identifiers 1 to 5, so the first named shot gets 6.
Show::Show() {
    for (Layer& layer : layers) layer.shots.push_back({nextId++, std::string(kClearLayerName)});
    IndexShots();
}

Show::Layer& Show::MutableLayer(int layer) {
    if (!IsLayerNumber(layer)) throw std::out_of_range("layer must be 1 to 5");
    return layers[static_cast<std::size_t>(layer - 1)];
}

const Show::Layer& Show::GetLayer(int layer) const {
    if (!IsLayerNumber(layer)) throw std::out_of_range("layer must be 1 to 5");
    return layers[static_cast<std::size_t>(layer - 1)];
}

// Suppose A has identifier 6, B has 7 and the next free one is 8: the names B, A, A then give 7,
// 6, 8. The reused flags stop the second A from taking 6 again. The first shot is carried over
// untouched, so a layer must never be without it.
void Show::SetLayer(int layer, const std::vector<std::string>& names) {
    Layer& target = MutableLayer(layer);
    std::vector<Shot> previous(target.shots.begin() + 1, target.shots.end());
    std::vector<bool> reused(previous.size(), false);
    std::vector<Shot> shots;
    shots.reserve(names.size() + 1);
    shots.push_back(target.shots.front());
    for (const std::string& name : names) {
        int id = 0;
        for (std::size_t index = 0; index < previous.size(); ++index) {
            if (!reused[index] && previous[index].name == name) {
                reused[index] = true;
                id = previous[index].id;
                break;
            }
        }
        shots.push_back({id != 0 ? id : nextId++, name});
    }
    target.shots = std::move(shots);
    IndexShots();
    // A shot never changes layers and identifiers are not reused, so finding the identifier
    // anywhere in the index means it is still on this layer.
    if (target.preview != 0 && layerOfShot.count(target.preview) == 0) target.preview = 0;
    if (target.live != 0 && layerOfShot.count(target.live) == 0) target.live = 0;
}

void Show::EnableLayer(int layer, bool enabled) {
    MutableLayer(layer).enabled = enabled;
}

void Show::IndexShots() {
    layerOfShot.clear();
    for (int layer = 1; layer <= kLayerCount; ++layer) {
        for (const Shot& shot : GetLayer(layer).shots) layerOfShot[shot.id] = layer;
    }
}

// Position 1 is "Clear Layer", so the first named shot is at position 2. The pointer is good only
// until the layer's shots are next replaced.
const Show::Shot* Show::ShotAt(int layer, int position) const {
    const Layer& source = GetLayer(layer);
    if (position < 1 || static_cast<std::size_t>(position) > source.shots.size()) return nullptr;
    return &source.shots[static_cast<std::size_t>(position - 1)];
}

int Show::FindShot(int layer, std::string_view name) const {
    for (const Shot& shot : GetLayer(layer).shots) {
        if (shot.name == name) return shot.id;
    }
    return 0;
}

bool Show::SetActiveShot(int shotId) {
    const auto found = layerOfShot.find(shotId);
    if (found == layerOfShot.end()) return false;
    Layer& layer = MutableLayer(found->second);
    layer.preview = shotId;
    if (autoLive) layer.live = shotId;
    return true;
}

bool Show::IsInPreview(int shotId) const {
    // Without this check 0 would match every layer that has no preview.
    if (shotId <= 0) return false;
    for (const Layer& layer : layers) {
        if (layer.preview == shotId) return true;
    }
    return false;
}

bool Show::IsLive(int shotId) const {
    if (shotId <= 0) return false;
    for (const Layer& layer : layers) {
        if (layer.live == shotId) return true;
    }
    return false;
}

void Show::Go() {
    for (Layer& layer : layers) {
        // A layer without a preview keeps the live shot it has.
        if (layer.preview != 0) layer.live = layer.preview;
    }
}

nlohmann::json Show::State() const {
    nlohmann::json layerStates = nlohmann::json::array();
    for (const Layer& layer : layers) {
        nlohmann::json shots = nlohmann::json::array();
        for (const Shot& shot : layer.shots)
            shots.push_back({{"id", shot.id}, {"name", shot.name}});
        layerStates.push_back({{"enabled", layer.enabled},
                               {"preview", layer.preview},
                               {"live", layer.live},
                               {"shots", std::move(shots)}});
    }
    return {{"ready", ready},
            {"broadcasting", broadcasting},
            {"recording", recording},
            {"autoLive", autoLive},
            {"layers", std::move(layerStates)}};
}
