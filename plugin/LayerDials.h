#pragma once

#include <map>
#include <optional>
#include <string>

#include "ActionPart.h"
#include "Guarded.h"
#include "LayerDial.h"

class PluginServices;

/// Layer dials: turning browses a layer's shots, pushing puts the browsed shot into preview,
/// tapping the strip is a go. The dial's own rules are LayerDial's; here they meet Vorlane,
/// the catalogue and the host.
///
/// Every dial is kept under the registry with the keys, and painted under it, so the strip's
/// updates go out in the order of the changes they show, as the keys' pictures do.
class LayerDials final : public ActionPart {
public:
    explicit LayerDials(PluginServices& services);

    void Appear(const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
    void TakeSettings(const std::string& context, const nlohmann::json& settings,
                      const std::string& device) override;
    void Disappear(const std::string& context) override;
    std::optional<Press> Pressed(Gesture gesture, const std::string& context,
                                 const nlohmann::json& payload, Clock::time_point arrived) override;
    void Turned(const std::string& context, const nlohmann::json& payload) override;
    void CarryOut(const Press& press) override;

    bool ServesDials() const override { return true; }

    void Watch(Mutex& registry, CatalogueWatch& watch) const override REQUIRES(registry);
    void MarkSelected(Mutex& registry, const Selection& selection) override REQUIRES(registry);
    void MarkTaken(Mutex& registry) override REQUIRES(registry);
    bool TakeRead(Mutex& registry, const LayerMarks& marks) override REQUIRES(registry);
    void PaintShots(Mutex& registry) override REQUIRES(registry);
    void PaintAgain(Mutex& registry, const std::string& context) override REQUIRES(registry);

private:
    /// Gives the dial its layer's shots from the catalogue and the link's state.
    void Fill(LayerDial& dial) const;
    /// Sends the dial what changed on its strip.
    void Paint(const std::string& context, LayerDial& dial);
    /// No turn for a while: back to the preview shot (deferred-call thread).
    void Rest(const std::string& context);

    PluginServices& mServices;
    /// Dials on screen, by context.
    Guarded<std::map<std::string, LayerDial>> mDials;
};
