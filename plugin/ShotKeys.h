#pragma once

#include <map>
#include <optional>
#include <string>

#include "ActionPart.h"
#include "Guarded.h"
#include "Shot.h"

class PluginServices;

/// Shot keys: each puts one shot into preview, chosen by layer and position or followed by
/// name, and shows it in its layer's colour, green while it is in preview, red while it is
/// live, grey while Vorlane does not list it; its title names the shot it takes.
///
/// A key's record is made by its first settings and kept when the key leaves the screen
/// (the host keeps the key's settings, and the key may come back), so records are never
/// removed.
class ShotKeys final : public ActionPart {
public:
    explicit ShotKeys(PluginServices& services);

    void Appear(const std::string& context, const nlohmann::json& payload,
                const std::string& device) override;
    void TakeSettings(const std::string& context, const nlohmann::json& settings,
                      const std::string& device) override;
    std::optional<Press> Pressed(Gesture gesture, const std::string& context,
                                 const nlohmann::json& payload, Clock::time_point arrived) override;
    void SettingsPageAppeared(const std::string& context) override;
    void CarryOut(const Press& press) override;

    void Watch(Mutex& registry, CatalogueWatch& watch) const override REQUIRES(registry);
    void MarkSelected(Mutex& registry, const Selection& selection) override REQUIRES(registry);
    void MarkTaken(Mutex& registry) override REQUIRES(registry);
    bool TakeRead(Mutex& registry, const LayerMarks& marks) override REQUIRES(registry);
    void ForgetStates(Mutex& registry) override REQUIRES(registry);
    void PaintShots(Mutex& registry) override REQUIRES(registry);
    void PaintAgain(Mutex& registry, const std::string& context) override REQUIRES(registry);

private:
    /// The key's picture in the record's state; a key of a Vorlane that is not linked never
    /// looks usable.
    std::string Picture(const Shot& shot) const;
    /// The one place a key's title comes from. A key that follows a position shows the name
    /// of the shot Vorlane lists there while linked, so it follows when the list changes;
    /// otherwise (and for a position that holds no shot) the title comes from the key's
    /// settings alone.
    std::string Title(const Shot& shot) const;
    /// Finds a name-mode key's shot on any layer and writes where it is back into the key's
    /// settings. False when the catalogue has not asked Vorlane for the name yet: the key
    /// stays as it was until a read has.
    bool FollowName(const std::string& context, Shot& shot);

    PluginServices& mServices;
    /// Every key that got settings, by context.
    Guarded<std::map<std::string, Shot>> mKeys;
};
