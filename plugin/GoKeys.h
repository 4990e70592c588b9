#pragma once

#include <optional>
#include <set>
#include <string>

#include "ActionPart.h"
#include "Guarded.h"

class PluginServices;

/// Go keys: a press takes every layer's preview live (as a tap on a dial's strip does, which
/// the layer dials have this part make as a go key's press). A go key lights while some layer's
/// preview differs from what is live, so that a press would change what is on air; while Vorlane is
/// not linked it shows the action's own picture, which says that it cannot act.
class GoKeys final : public ActionPart {
public:
    explicit GoKeys(PluginServices& services);

    void Appear(const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
    void Disappear(const std::string& context) override;
    std::optional<Press> Pressed(Gesture gesture, const std::string& context,
                                 const nlohmann::json& payload, Clock::time_point arrived) override;
    void CarryOut(const Press& press) override;

    void Watch(Mutex& registry, CatalogueWatch& watch) const override REQUIRES(registry);
    void PaintShots(Mutex& registry) override REQUIRES(registry);
    void PaintAgain(Mutex& registry, const std::string& context) override REQUIRES(registry);

private:
    /// The picture every go key shows now.
    std::string Picture() const;

    PluginServices& mServices;
    /// Go keys on screen.
    Guarded<std::set<std::string>> mKeys;
};
