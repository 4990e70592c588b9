#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>

#include "ActionPart.h"
#include "Guarded.h"
#include "Layers.h"
#include "Shot.h"

class PluginServices;

/// Multishot keys: each puts one shot of each layer it changes into preview, layer by
/// layer, and lights green while all its shots are in preview, red while all are live. A
/// layer's slot selects a shot of that layer only, by position or by name; -1 leaves the
/// layer alone. Records are made by a key's first settings and never removed.
class MultiShotKeys final : public ActionPart {
public:
    explicit MultiShotKeys(PluginServices& services);

    void Appear(const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
    void TakeSettings(const std::string& context, const nlohmann::json& settings,
                      const std::string& device) override;
    std::optional<Press> Pressed(Gesture gesture, const std::string& context,
                                 const nlohmann::json& payload, Clock::time_point arrived) override;
    void SettingsPageAppeared(const std::string& context) override;
    void CarryOut(const Press& press) override;

    void Watch(Mutex& registry, CatalogueWatch& watch) const override REQUIRES(registry);
    bool TakeRead(Mutex& registry, const LayerMarks& marks) override REQUIRES(registry);
    void PaintShots(Mutex& registry) override REQUIRES(registry);
    void PaintAgain(Mutex& registry, const std::string& context) override REQUIRES(registry);

private:
    /// A key's records, one per layer; element k describes layer k+1.
    using Slots = std::array<Shot, kLayerCount>;

    /// Green while all the key's shots are in preview, red while all are live; plain
    /// otherwise, and the action's own picture, which says that the state is unknown, while
    /// Vorlane is not linked.
    std::string Picture(const Slots& slots) const;
    /// Finds each slot's shot by name on the slot's own layer and writes where it is back
    /// into the key's settings.
    void FollowNames(const std::string& context, Slots& slots);

    PluginServices& mServices;
    /// Every key that got settings, by context.
    Guarded<std::map<std::string, Slots>> mKeys;
};
