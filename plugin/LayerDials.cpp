#include "LayerDials.h"

#include <algorithm>

#include "ActionIds.h"
#include "ClearLayerName.h"
#include "ESDHostCommands.h"
#include "JsonMembers.h"
#include "PluginServices.h"
#include "SettingsFormat.h"

namespace {

std::string RestName(const std::string& context) {
    return "dial rest " + context;
}

/// What each gesture does, for the host to show beside the dial.
const nlohmann::json kTriggerDescriptions = {{"rotate", "Browse the layer's shots"},
                                             {"push", "Put the shot into preview"},
                                             {"touch", "Go: every layer's preview goes live"},
                                             {"longTouch", "Nothing"}};

/// How one push's calls ended.
enum class PushOutcome { Done, NotListed, Failed };

}  // namespace

LayerDials::LayerDials(PluginServices& services) : mServices(services), mDials(services.registry) {}

void LayerDials::Appear(const std::string& context, const nlohmann::json& payload,
                        const std::string&) {
    nlohmann::json settings;
    ReadObjectMember(payload, "settings", settings);
    mServices.host.SetTriggerDescription(kTriggerDescriptions, context);
    {
        MutexLock lock(mServices.registry);
        auto [entry, added] =
            mDials.Of(mServices.registry)
                .insert_or_assign(context, LayerDial(LayerDial::LayerFromSettings(settings)));
        Fill(entry->second);
        Paint(context, entry->second);
    }
    mServices.linkThread.Nudge();
}

void LayerDials::TakeSettings(const std::string& context, const nlohmann::json& settings,
                              const std::string&) {
    {
        MutexLock lock(mServices.registry);
        std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
        const auto found = dials.find(context);
        if (found == dials.end()) return;
        LayerDial& dial = found->second;
        dial.SetLayer(LayerDial::LayerFromSettings(settings));
        // The host may have drawn the strip afresh with the new settings.
        dial.ForgetSent();
        Fill(dial);
        Paint(context, dial);
    }
    mServices.linkThread.Nudge();
}

void LayerDials::Disappear(const std::string& context) {
    mServices.deferred.Cancel(RestName(context));
    MutexLock lock(mServices.registry);
    mDials.Of(mServices.registry).erase(context);
}

void LayerDials::Turned(const std::string& context, const nlohmann::json& payload) {
    if (!mServices.Linked()) return;
    const auto ticks = payload.is_object() ? payload.find("ticks") : payload.end();
    if (!payload.is_object() || ticks == payload.end() || !ticks->is_number_integer()) return;
    MutexLock lock(mServices.registry);
    std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
    const auto found = dials.find(context);
    if (found == dials.end()) return;
    // A turn of thousands of ticks is a turn to the end, nothing more.
    const int clamped =
        static_cast<int>(std::clamp<std::int64_t>(ticks->get<std::int64_t>(), -1000, 1000));
    if (!found->second.Browsing() && IsLayer(found->second.Layer())) {
        // The dial starts to browse: the next read gets the layer's whole list, current.
        mServices.requests.Of(mServices.registry).wholeLayers[LayerSlot(found->second.Layer())] =
            true;
        mServices.linkThread.Nudge();
    }
    found->second.Turn(clamped);
    Paint(context, found->second);
    mServices.deferred.Schedule(RestName(context), mServices.options.dialRest,
                                [this, context] { Rest(context); });
}

std::optional<LayerDials::Press> LayerDials::Pressed(Gesture gesture, const std::string& context,
                                                     const nlohmann::json& payload,
                                                     Clock::time_point arrived) {
    // While Vorlane is not linked the strip says so, and a push or a tap does nothing.
    if (gesture == Gesture::KeyDown || !mServices.Linked()) return std::nullopt;
    if (gesture == Gesture::StripTap) {
        // A long touch is easily made by mistake while reaching for a dial: it does nothing.
        if (ReadBoolMember(payload, "hold")) return std::nullopt;
        // A tap is a go: the go keys' part makes the press, as for one of its keys pressed.
        ActionPart* go = mServices.actions.Find(action_ids::kGo);
        if (go == nullptr) return std::nullopt;
        return go->Pressed(Gesture::KeyDown, context, payload, arrived);
    }
    Press press =
        Press::Make(action_ids::kLayerDial, context, arrived, PressQueue::Kind::Selection);
    {
        MutexLock lock(mServices.registry);
        const std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
        const auto found = dials.find(context);
        if (found == dials.end()) return std::nullopt;
        const LayerDial& dial = found->second;
        const std::optional<std::size_t> position = dial.StandsOn();
        // Positions beyond what a shot key can address are beyond what Vorlane holds too.
        if (!position || *position >= kMaxPositions) return std::nullopt;
        // The push takes the shot the strip shows now, wherever it sits when its turn comes.
        press.layer = dial.Layer();
        press.position = *position;
        press.shotId = dial.IdAt(*position);
        press.shotName = dial.NameAt(*position);
    }
    press.sameness = "push " + std::to_string(press.shotId);
    return press;
}

void LayerDials::CarryOut(const Press& press) {
    const std::string& context = press.context;
    if (!mServices.Linked()) return;
    std::int8_t index = -1;
    PushOutcome outcome = PushOutcome::Failed;
    bool noAnswer = false;
    bool readUnanswered = false;
    {
        HeldBridge held(mServices.bridge, mServices.FirstCallDeadline(press));
        if (held.TimedOut()) return mServices.DropLatePress(press);
        if (!held || !mServices.Linked()) return;
        if (held.SwitchLayer(press.layer)) {
            // Still where the strip showed it, or moved on its layer, or gone.
            int shotId = held.GetShotIDByIndex(static_cast<int>(press.position) + 1);
            if (shotId == press.shotId) {
                index = static_cast<std::int8_t>(press.position);
            } else if (!press.shotName.empty() && press.shotId > 0) {
                // Vorlane knows every layer's first shot as "Clear Layer".
                const std::string name =
                    IsClearLayerName(press.shotName) ? "Clear Layer" : press.shotName;
                shotId = held.GetShotIDByName(name);
            }
            outcome = shotId != press.shotId || press.shotId <= 0 ? PushOutcome::NotListed
                      : held.SetActiveShot(press.shotId)          ? PushOutcome::Done
                                                                  : PushOutcome::Failed;
        }
        noAnswer = held.ChangeWentUnanswered();
        readUnanswered = held.CallWentUnanswered();
    }
    if (noAnswer) return mServices.ReportFailedPress(context, true, "");
    // A read that went unanswered changed nothing, and says nothing of the shot's place.
    if (readUnanswered && outcome != PushOutcome::Done) {
        return mServices.RefusePress(context, PluginServices::kNoAnswerToRead);
    }
    if (outcome == PushOutcome::Failed) {
        return mServices.ReportFailedPress(context, false, "Vorlane did not carry out the call");
    }
    if (outcome == PushOutcome::NotListed) {
        mServices.RefusePress(context, "the shot \"" + press.shotName +
                                           "\" is no longer on layer " +
                                           std::to_string(press.layer));
        {
            // The strip follows Vorlane again: back to rest now, and read afresh at once.
            mServices.deferred.Cancel(RestName(context));
            MutexLock lock(mServices.registry);
            std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
            const auto found = dials.find(context);
            if (found != dials.end()) {
                found->second.Rest();
                Fill(found->second);
                Paint(context, found->second);
            }
        }
        mServices.linkThread.Nudge();
        return;
    }
    if (index < 0) {
        const std::optional<std::uint8_t> position =
            mServices.catalogue.PositionOf(press.layer, press.shotId);
        if (position) index = static_cast<std::int8_t>(*position);
    }
    mServices.deferred.Cancel(RestName(context));
    PressScope scope(mServices, PressScope::LayerBit(press.layer), false);
    mServices.NoteSelected(mServices.registry, press.layer, index, press.shotId, context);
    // The pushed shot is in preview now, which is where a dial at rest stands.
    std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
    const auto found = dials.find(context);
    if (found != dials.end()) found->second.Rest();
    mServices.actions.PaintShots(mServices.registry);
}

void LayerDials::Rest(const std::string& context) {
    MutexLock lock(mServices.registry);
    std::map<std::string, LayerDial>& dials = mDials.Of(mServices.registry);
    const auto found = dials.find(context);
    if (found == dials.end()) return;
    found->second.Rest();
    Paint(context, found->second);
}

void LayerDials::Fill(LayerDial& dial) const {
    dial.SetLinked(mServices.Linked());
    std::vector<std::string> names;
    std::vector<int> ids;
    std::optional<std::size_t> preview;
    std::optional<std::size_t> live;
    for (const ShotEntry& shot : mServices.catalogue.LayerShots(dial.Layer())) {
        if (shot.preview && !preview) preview = names.size();
        if (shot.live && !live) live = names.size();
        names.push_back(shot.name);
        ids.push_back(shot.shotId);
    }
    dial.SetShots(std::move(names), preview, live, std::move(ids));
}

void LayerDials::Paint(const std::string& context, LayerDial& dial) {
    const nlohmann::json changes = dial.Changes();
    if (changes.empty()) return;
    try {
        mServices.host.SetFeedback(changes, context);
    } catch (...) {
        // Not sent, so not remembered: the next paint sends the whole strip again.
        dial.ForgetSent();
        throw;
    }
}

void LayerDials::Watch(Mutex& registry, CatalogueWatch& watch) const {
    for (const auto& [context, dial] : mDials.Of(registry)) {
        if (!IsLayer(dial.Layer())) continue;
        CatalogueWatch::Layer& layer = watch.Of(dial.Layer());
        layer.onAir = true;
        layer.everyName = true;
        const std::optional<std::size_t> standsOn = dial.StandsOn();
        if (standsOn && *standsOn < kMaxPositions) {
            layer.positions.insert(static_cast<std::uint8_t>(*standsOn));
        }
    }
}

void LayerDials::MarkSelected(Mutex& registry, const Selection& selection) {
    if (selection.index < 0) return;
    for (auto& [context, dial] : mDials.Of(registry)) {
        if (dial.Layer() == selection.layer) {
            dial.MarkSelected(static_cast<std::size_t>(selection.index), selection.autoLive);
        }
    }
}

void LayerDials::MarkTaken(Mutex& registry) {
    for (auto& [context, dial] : mDials.Of(registry)) dial.TookLive();
}

bool LayerDials::TakeRead(Mutex& registry, const LayerMarks& marks) {
    const PressLedger& ledger = mServices.ledger.Of(registry);
    for (auto& [context, dial] : mDials.Of(registry)) {
        const std::uint8_t layer = dial.Layer();
        // A dial whose layer a press changed since the read began keeps what the press gave
        // it until the next read.
        if (IsLayer(layer) && ledger.LayerPressedSince(marks[LayerSlot(layer)], layer)) {
            dial.SetLinked(mServices.Linked());
        } else {
            Fill(dial);
        }
    }
    return false;
}

void LayerDials::PaintShots(Mutex& registry) {
    for (auto& [context, dial] : mDials.Of(registry)) {
        dial.SetLinked(mServices.Linked());
        Paint(context, dial);
    }
}

void LayerDials::PaintAgain(Mutex& registry, const std::string& context) {
    std::map<std::string, LayerDial>& dials = mDials.Of(registry);
    const auto found = dials.find(context);
    if (found == dials.end()) return;
    found->second.ForgetSent();
    Paint(context, found->second);
}
