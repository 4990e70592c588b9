#include "ShotKeys.h"

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "PluginServices.h"
#include "ShotActivation.h"
#include "ShotPicture.h"
#include "ShotSettings.h"
#include "ShotTitle.h"

ShotKeys::ShotKeys(PluginServices& services) : mServices(services), mKeys(services.registry) {}

void ShotKeys::Appear(const std::string& context, const nlohmann::json& payload,
                      const std::string& device) {
    bool known = false;
    {
        MutexLock lock(mServices.registry);
        known = mKeys.Of(mServices.registry).count(context) != 0;
    }
    mServices.TakeSettingsOnAppear(*this, known, context, payload, device);
}

void ShotKeys::TakeSettings(const std::string& context, const nlohmann::json& settings,
                            const std::string& device) {
    const std::optional<ShotSettings> read = ShotSettings::FromShotKey(settings);
    if (!read) return;
    const ShotSettings::Choice& choice = read->choices.front();

    MutexLock lock(mServices.registry);
    // The host sends a key's settings while the key is on screen, so it is watched from now
    // on until it disappears.
    mServices.NoteShown(mServices.registry, context, device, *this, false);
    Shot& shot = mKeys.Of(mServices.registry)[context];
    shot.mode = read->mode;
    shot.layer = choice.layer;
    shot.index = choice.index;
    shot.name = choice.name;
    if (shot.FollowsName()) FollowName(context, shot);
    // The next read looks at the key's shot at once: polling reads only what keys show.
    mServices.linkThread.Nudge();

    const std::string title = Title(shot);
    // First picture: the new selection with the flags as they were, so the key changes at
    // once; the second one below carries the fresh flags.
    mServices.painter.SetImage(Picture(shot), context);
    mServices.painter.SetTitle(title, context);
    if (mServices.ShotExists(shot)) {
        shot.mapped = true;
        shot.preview = mServices.IsShotInPreview(shot.layer, static_cast<std::uint8_t>(shot.index));
        shot.live = mServices.IsShotLive(shot.layer, static_cast<std::uint8_t>(shot.index));
    } else {
        shot.mapped = false;
        shot.preview = false;
        shot.live = false;
    }
    mServices.painter.SetImage(Picture(shot), context);
}

std::optional<ShotKeys::Press> ShotKeys::Pressed(Gesture gesture, const std::string& context,
                                                 const nlohmann::json&, Clock::time_point arrived) {
    if (gesture != Gesture::KeyDown) return std::nullopt;
    return Press::Make(action_ids::kShot, context, arrived, PressQueue::Kind::Selection, "select");
}

void ShotKeys::SettingsPageAppeared(const std::string& context) {
    mServices.SendNameList(std::string(action_ids::kShot), context);
}

void ShotKeys::CarryOut(const Press& press) {
    const std::string& context = press.context;
    Shot shot;
    {
        MutexLock lock(mServices.registry);
        const std::map<std::string, Shot>& keys = mKeys.Of(mServices.registry);
        const auto found = keys.find(context);
        if (found == keys.end()) {
            return mServices.RefusePress(context, "the shot key has no shot chosen yet");
        }
        shot = found->second;
    }
    if (!mServices.Linked()) return mServices.RefusePress(context, "Vorlane is not linked");
    if (!shot.mapped) return mServices.RefusePress(context, "Vorlane does not list the key's shot");
    // A key that follows a name looks its shot up when pressed, so it puts its own shot on
    // air even when the catalogue is a cycle old.
    const std::string name = shot.FollowsName() && !IsClearLayerName(shot.name) ? shot.name : "";
    std::int8_t index = shot.index;
    std::int32_t shotId = 0;
    ActivationOutcome outcome = ActivationOutcome::Failed;
    bool noAnswer = false;
    bool readUnanswered = false;
    {
        HeldBridge held(mServices.bridge, mServices.FirstCallDeadline(press));
        if (held.TimedOut()) return mServices.DropLatePress(press);
        if (!held) return mServices.RefusePress(context, "Vorlane is not linked");
        outcome = ActivateShot(held, mServices.catalogue, shot.layer, index, name, shotId);
        noAnswer = held.ChangeWentUnanswered();
        readUnanswered = held.CallWentUnanswered();
    }
    if (noAnswer) return mServices.ReportFailedPress(context, true, "");
    // A read that went unanswered changed nothing: the press did nothing, and says so.
    if (readUnanswered && outcome != ActivationOutcome::Done) {
        return mServices.RefusePress(context, PluginServices::kNoAnswerToRead);
    }
    if (outcome == ActivationOutcome::Failed) {
        return mServices.ReportFailedPress(context, false, "Vorlane did not carry out the call");
    }
    if (outcome == ActivationOutcome::NotListed) {
        return mServices.RefusePress(context, "Vorlane no longer lists the shot \"" + name + "\"");
    }
    PressScope scope(mServices, PressScope::LayerBit(shot.layer), false);
    mServices.NoteSelected(mServices.registry, shot.layer, index, shotId, context);
    mServices.actions.PaintShots(mServices.registry);
}

void ShotKeys::Watch(Mutex& registry, CatalogueWatch& watch) const {
    for (const auto& [context, shot] : mKeys.Of(registry)) {
        if (mServices.IsShown(registry, context)) watch.AddShot(shot, true);
    }
}

void ShotKeys::MarkSelected(Mutex& registry, const Selection& selection) {
    for (auto& [context, shot] : mKeys.Of(registry)) {
        const bool atIndex = selection.index >= 0 && shot.index == selection.index;
        if (context == selection.context) {
            shot.preview = true;
            if (selection.autoLive) shot.live = true;
        } else if (shot.layer == selection.layer) {
            shot.preview = atIndex;
            if (selection.autoLive) shot.live = atIndex;
        }
    }
}

void ShotKeys::MarkTaken(Mutex& registry) {
    for (auto& [context, shot] : mKeys.Of(registry)) shot.live = shot.preview;
}

bool ShotKeys::TakeRead(Mutex& registry, const LayerMarks& marks) {
    const PressLedger& ledger = mServices.ledger.Of(registry);
    bool withheld = false;
    for (auto& [context, shot] : mKeys.Of(registry)) {
        // Names and mapped flags are never withheld: a press changes neither.
        if (shot.FollowsName()) FollowName(context, shot);
        const std::uint8_t layer = shot.layer;
        const auto index = static_cast<std::uint8_t>(shot.index);
        if (!mServices.ShotExists(shot)) {
            shot.mapped = false;
            shot.preview = false;
            shot.live = false;
            continue;
        }
        shot.mapped = true;
        if (IsLayer(layer) && ledger.LayerPressedSince(marks[LayerSlot(layer)], layer)) {
            // A press on this layer came after the read of the layer began: it knows more.
            withheld = true;
            continue;
        }
        shot.preview = mServices.IsShotInPreview(layer, index);
        shot.live = mServices.IsShotLive(layer, index);
    }
    return withheld;
}

void ShotKeys::ForgetStates(Mutex& registry) {
    for (auto& [context, shot] : mKeys.Of(registry)) {
        shot.mapped = false;
        shot.preview = false;
        shot.live = false;
    }
}

void ShotKeys::PaintShots(Mutex& registry) {
    // Painting under the registry keeps the frames of every thread in the order of the
    // state changes they show, so a key never ends up showing an older state.
    for (const auto& [context, shot] : mKeys.Of(registry)) {
        mServices.painter.SetImage(Picture(shot), context);
        mServices.painter.SetTitle(Title(shot), context);
    }
}

void ShotKeys::PaintAgain(Mutex& registry, const std::string& context) {
    const std::map<std::string, Shot>& keys = mKeys.Of(registry);
    const auto found = keys.find(context);
    if (found == keys.end()) return;
    mServices.painter.SetImage(Picture(found->second), context);
    mServices.painter.SetTitle(Title(found->second), context);
}

std::string ShotKeys::Picture(const Shot& shot) const {
    // A key of a Vorlane that is not linked must never look usable, whatever its record or
    // the catalogue of the last link says.
    if (!mServices.Linked() && (shot.mapped || shot.preview || shot.live)) {
        Shot unknown = shot;
        unknown.mapped = unknown.preview = unknown.live = false;
        return ShotPicture(mServices.images, unknown);
    }
    return ShotPicture(mServices.images, shot);
}

std::string ShotKeys::Title(const Shot& shot) const {
    if (shot.FollowsName() || !mServices.Linked() || shot.index < 0) return ShotTitle(shot);
    const std::optional<std::string> listed =
        mServices.catalogue.NameAt(shot.layer, static_cast<std::uint8_t>(shot.index));
    if (!listed || listed->empty()) return ShotTitle(shot);
    return ShotNameTitle(*listed);
}

bool ShotKeys::FollowName(const std::string& context, Shot& shot) {
    if (shot.name.empty()) {
        shot.mapped = false;
        return true;
    }
    if (IsClearLayerName(shot.name)) {
        shot.layer = static_cast<std::uint8_t>(ClearLayerNumber(shot.name));
        shot.index = 0;
    } else {
        // A shot key's layer follows its name: any layer will do.
        const ShotCatalogue::NameLookup found = mServices.catalogue.FindByName(shot.name);
        // Without a link no read will ask: the name counts as not listed, as it would in
        // Vorlane's absence.
        if (found.result == ShotCatalogue::NameLookup::Result::NotRead && mServices.Linked()) {
            return false;
        }
        if (found.result != ShotCatalogue::NameLookup::Result::Found) {
            shot.mapped = false;
            return true;
        }
        shot.mapped = true;
        shot.layer = found.entry.layer;
        shot.index = static_cast<std::int8_t>(found.entry.index);
    }
    // Written back so that the stored settings follow the shot by name.
    ShotSettings settings;
    settings.mode = shot.mode;
    settings.choices.push_back(ShotSettings::Choice{shot.layer, shot.index, shot.name});
    mServices.painter.SetSettings(settings.ShotKeyJson(), context);
    return true;
}
