#include "GoKeys.h"

#include "ActionIds.h"
#include "PluginServices.h"

GoKeys::GoKeys(PluginServices& services) : mServices(services), mKeys(services.registry) {}

void GoKeys::Appear(const std::string& context, const nlohmann::json&, const std::string&) {
    {
        MutexLock lock(mServices.registry);
        mKeys.Of(mServices.registry).insert(context);
        mServices.painter.SetImage(Picture(), context);
    }
    // Where every layer's preview and live shots are is read now, not within a second.
    mServices.linkThread.Nudge();
}

void GoKeys::Disappear(const std::string& context) {
    MutexLock lock(mServices.registry);
    mKeys.Of(mServices.registry).erase(context);
}

std::optional<GoKeys::Press> GoKeys::Pressed(Gesture gesture, const std::string& context,
                                             const nlohmann::json&, Clock::time_point arrived) {
    if (gesture != Gesture::KeyDown) return std::nullopt;
    // `context` may be a dial's, whose tap is a go: the press and its alerts go to that dial.
    return Press::Make(action_ids::kGo, context, arrived, PressQueue::Kind::Take, "go");
}

void GoKeys::CarryOut(const Press& press) {
    bool noAnswer = false;
    {
        HeldBridge held(mServices.bridge, mServices.FirstCallDeadline(press));
        if (held.TimedOut()) return mServices.DropLatePress(press);
        if (!held || !mServices.Linked()) {
            return mServices.RefusePress(press.context, "Vorlane is not linked");
        }
        held.Go();
        noAnswer = held.CallWentUnanswered();
    }
    if (noAnswer) return mServices.ReportFailedPress(press.context, true, "");
    // Whatever was in preview is live now; nothing else is.
    PressScope scope(mServices, PressScope::kAllLayers, false);
    mServices.actions.MarkTaken(mServices.registry);
    mServices.catalogue.MarkTaken();
    mServices.actions.PaintShots(mServices.registry);
}

void GoKeys::Watch(Mutex& registry, CatalogueWatch& watch) const {
    if (mKeys.Of(registry).empty()) return;
    // A go key lights while some layer's preview is not what is live.
    for (CatalogueWatch::Layer& layer : watch.layers) layer.onAir = true;
}

std::string GoKeys::Picture() const {
    // Without a link the empty image shows the action's own picture, which says that the
    // key cannot act, as a toggle key's does.
    if (!mServices.Linked()) return {};
    return mServices.images.GoImage(mServices.catalogue.PreviewDiffersFromLive());
}

void GoKeys::PaintShots(Mutex& registry) {
    const std::string picture = Picture();
    for (const std::string& context : mKeys.Of(registry)) {
        mServices.painter.SetImage(picture, context);
    }
}

void GoKeys::PaintAgain(Mutex& registry, const std::string& context) {
    if (mKeys.Of(registry).count(context) != 0) mServices.painter.SetImage(Picture(), context);
}
