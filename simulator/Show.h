#pragma once

#include <array>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// The one open document of the simulated Vorlane: five layers, each an
/// ordered list of shots that starts with "Clear Layer", with at most one
/// preview and one live shot per layer, and the application-wide switches.
/// Layers are numbered 1 to 5 and positions within a layer from 1, as the
/// automation protocol counts them.
class Show {
public:
    static constexpr int kLayerCount = 5;
    static constexpr std::string_view kClearLayerName = "Clear Layer";

    struct Shot {
        /// Positive and unique in the show; kept while the shot exists.
        int id = 0;
        std::string name;
    };

    struct Layer {
        bool enabled = true;
        /// Identifier of the preview and the live shot; 0 for none.
        int preview = 0;
        int live = 0;
        std::vector<Shot> shots;
    };

    /// Five empty layers: each holds only its "Clear Layer" shot.
    Show();

    static bool IsLayerNumber(int layer) { return layer >= 1 && layer <= kLayerCount; }

    /// Replaces the shots after "Clear Layer". A name kept from before keeps
    /// its identifier (repeated names pair up in order); new names get new
    /// ones. A preview or live shot that is gone is no longer preview or live.
    void SetLayer(int layer, const std::vector<std::string>& names);
    void EnableLayer(int layer, bool enabled);

    const Layer& GetLayer(int layer) const;

    /// The shot at `position` (from 1) of the layer; nullptr when none.
    const Shot* ShotAt(int layer, int position) const;
    /// The identifier of the first shot of that name on the layer; 0 when none.
    int FindShot(int layer, std::string_view name) const;

    /// Puts the shot into preview on its layer, and live too while auto-live
    /// is on. False for an unknown identifier.
    bool SetActiveShot(int shotId);
    bool IsInPreview(int shotId) const;
    bool IsLive(int shotId) const;
    /// Every layer's preview shot becomes its live shot; preview stays.
    void Go();

    bool ready = true;
    bool broadcasting = false;
    bool recording = false;
    bool autoLive = false;

    /// The whole show as sim.State reports it.
    nlohmann::json State() const;

private:
    Layer& MutableLayer(int layer);
    void IndexShots();

    std::array<Layer, kLayerCount> layers;
    /// Which layer (1..5) holds each shot identifier.
    std::unordered_map<int, int> layerOfShot;
    int nextId = 1;
};
