#include "MultiShotKeys.h"

#include <vector>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "PluginServices.h"
#include "ShotActivation.h"
#include "ShotSettings.h"

namespace {

/// How long a multishot's later layers may wait for the bridge lock: a link thread that
/// holds it longer is stuck in a call.
constexpr std::chrono::milliseconds kShortLockWait{200};

}  // namespace

MultiShotKeys::MultiShotKeys(PluginServices& services)
    : mServices(services), mKeys(services.registry) {}

void MultiShotKeys::Appear(const std::string& context, const nlohmann::json& payload,
                           const std::string& device) {
    bool known = false;
    {
        MutexLock lock(mServices.registry);
        known = mKeys.Of(mServices.registry).count(context) != 0;
    }
    mServices.TakeSettingsOnAppear(*this, known, context, payload, device);
}

void MultiShotKeys::TakeSettings(const std::string& context, const nlohmann::json& settings,
                                 const std::string& device) {
    const std::optional<ShotSettings> read = ShotSettings::FromMultiShotKey(settings);
    if (!read) return;
    {
        MutexLock lock(mServices.registry);
        mServices.NoteShown(mServices.registry, context, device, *this, false);
        Slots& slots = mKeys.Of(mServices.registry)[context];
        for (std::size_t element = 0; element < kLayerCount; ++element) {
            Shot& shot = slots[element];
            shot.index = read->choices[element].index;
            shot.name = read->choices[element].name;
            shot.mode = read->mode;
            shot.layer = read->choices[element].layer;
            shot.mapped = mServices.ShotExists(shot);
            shot.preview = false;
            shot.live = false;
        }
        if (IsNameMode(read->mode)) FollowNames(context, slots);
        mServices.painter.SetImage(Picture(slots), context);
    }
    mServices.linkThread.Nudge();
}

std::optional<MultiShotKeys::Press> MultiShotKeys::Pressed(Gesture gesture,
                                                           const std::string& context,
                                                           const nlohmann::json&,
                                                           Clock::time_point arrived) {
    if (gesture != Gesture::KeyDown) return std::nullopt;
    return Press::Make(action_ids::kMultiShot, context, arrived, PressQueue::Kind::Selection,
                       "select");
}

void MultiShotKeys::SettingsPageAppeared(const std::string& context) {
    mServices.SendNameList(std::string(action_ids::kMultiShot), context);
}

void MultiShotKeys::CarryOut(const Press& press) {
    const std::string& context = press.context;
    Slots slots;
    {
        MutexLock lock(mServices.registry);
        const std::map<std::string, Slots>& keys = mKeys.Of(mServices.registry);
        const auto found = keys.find(context);
        if (found == keys.end()) {
            return mServices.RefusePress(context, "the multishot key has no shots chosen yet");
        }
        slots = found->second;
    }
    if (!mServices.Linked()) return mServices.RefusePress(context, "Vorlane is not linked");
    struct Activated {
        std::uint8_t layer;
        std::int8_t index;
        std::int32_t shotId;
    };
    std::vector<Activated> activated;
    std::string failure;
    bool noAnswer = false;
    bool readUnanswered = false;
    bool first = true;
    for (const Shot& shot : slots) {
        if (shot.index == -1 || !shot.mapped) continue;
        // The link is checked before each layer: a press never goes on after a loss.
        if (!mServices.Linked()) {
            failure = "Vorlane was lost during the press";
            break;
        }
        const std::string name =
            shot.FollowsName() && ClearLayerNumber(shot.name) != shot.layer ? shot.name : "";
        std::int8_t index = shot.index;
        std::int32_t shotId = 0;
        ActivationOutcome outcome = ActivationOutcome::Failed;
        {
            // One locked group per layer, so the link thread may run between layers.
            HeldBridge held(mServices.bridge, first ? mServices.FirstCallDeadline(press)
                                                    : Clock::now() + kShortLockWait);
            if (held.TimedOut() && first) return mServices.DropLatePress(press);
            if (!held) {
                failure = "Vorlane did not answer in time";
                break;
            }
            outcome = ActivateShot(held, mServices.catalogue, shot.layer, index, name, shotId);
            noAnswer = held.ChangeWentUnanswered();
            readUnanswered = held.CallWentUnanswered() && !noAnswer;
        }
        first = false;
        if (outcome != ActivationOutcome::Done || noAnswer) {
            failure = readUnanswered ? PluginServices::kNoAnswerToRead
                      : outcome == ActivationOutcome::NotListed
                          ? "Vorlane no longer lists the shot \"" + name + "\""
                          : "Vorlane did not carry out the call";
            break;
        }
        activated.push_back({shot.layer, index, shotId});
    }
    unsigned layers = 0;
    for (const Activated& shot : activated) layers |= PressScope::LayerBit(shot.layer);
    {
        PressScope scope(mServices, layers, false);
        for (const Activated& shot : activated) {
            mServices.NoteSelected(mServices.registry, shot.layer, shot.index, shot.shotId,
                                   context);
        }
        mServices.actions.PaintShots(mServices.registry);
    }
    if (!failure.empty()) mServices.ReportFailedPress(context, noAnswer, failure);
}

void MultiShotKeys::Watch(Mutex& registry, CatalogueWatch& watch) const {
    for (const auto& [context, slots] : mKeys.Of(registry)) {
        if (!mServices.IsShown(registry, context)) continue;
        for (const Shot& shot : slots) watch.AddShot(shot, false);
    }
}

bool MultiShotKeys::TakeRead(Mutex& registry, const LayerMarks&) {
    for (auto& [context, slots] : mKeys.Of(registry)) {
        if (slots[0].FollowsName()) {
            FollowNames(context, slots);
        } else {
            for (Shot& shot : slots) shot.mapped = mServices.ShotExists(shot);
        }
    }
    // What a multishot key shows is read from the catalogue when it is painted, which
    // presses keep in step: nothing of it is withheld.
    return false;
}

void MultiShotKeys::PaintShots(Mutex& registry) {
    for (const auto& [context, slots] : mKeys.Of(registry)) {
        mServices.painter.SetImage(Picture(slots), context);
    }
}

void MultiShotKeys::PaintAgain(Mutex& registry, const std::string& context) {
    const std::map<std::string, Slots>& keys = mKeys.Of(registry);
    const auto found = keys.find(context);
    if (found != keys.end()) mServices.painter.SetImage(Picture(found->second), context);
}

std::string MultiShotKeys::Picture(const Slots& slots) const {
    if (!mServices.Linked()) return {};
    bool any = false;
    bool allLive = true;
    bool allInPreview = true;
    for (const Shot& shot : slots) {
        // Layers the key leaves alone, or whose shot Vorlane does not list, are no part of
        // what its press puts up.
        if (!shot.mapped || shot.index < 0) continue;
        any = true;
        const auto index = static_cast<std::uint8_t>(shot.index);
        allLive = allLive && mServices.catalogue.IsLive(shot.layer, index);
        allInPreview = allInPreview && mServices.catalogue.IsInPreview(shot.layer, index);
    }
    return mServices.images.MultiShotImage(any && allLive, any && allInPreview);
}

void MultiShotKeys::FollowNames(const std::string& context, Slots& slots) {
    ShotSettings settings;
    settings.mode = "name";
    for (Shot& shot : slots) {
        if (shot.name.empty()) {
            shot.index = -1;
            shot.mapped = false;
        } else if (ClearLayerNumber(shot.name) == shot.layer) {
            // Only the slot's own layer's Clear Layer shot clears it; any other name,
            // another layer's Clear Layer among them, is looked up like every name.
            shot.index = 0;
            shot.mapped = mServices.ClearLayerListed(shot.layer);
        } else {
            // Each record stands for its own layer, and the press switches to that layer:
            // a name found only on another layer would put the wrong shot on air.
            const ShotCatalogue::NameLookup found =
                mServices.catalogue.FindByNameOnLayer(shot.name, shot.layer);
            // A slot that no read has asked about yet keeps what it had until one has.
            if (found.result != ShotCatalogue::NameLookup::Result::NotRead || !mServices.Linked()) {
                shot.index = found.result == ShotCatalogue::NameLookup::Result::Found
                                 ? static_cast<std::int8_t>(found.entry.index)
                                 : std::int8_t{-1};
                shot.mapped = shot.index != -1;
            }
        }
        settings.choices.push_back(ShotSettings::Choice{shot.layer, shot.index, shot.name});
    }
    // Written back so that the stored settings follow each shot by name.
    mServices.painter.SetSettings(settings.MultiShotKeyJson(), context);
}
