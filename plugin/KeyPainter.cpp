/*
 * Puts a remembered copy of each key's picture, title and settings between callers and the host.
 * The three setters share one compare, send and remember step under `mMutex`, and the two
 * forgetting methods remove copies so that the next call sends again.
 */
#include "KeyPainter.h"

#include "ESDHostCommands.h"

namespace {

/// Sends through `send` unless `last` already holds `value`, and remembers it once sent.
template <typename Value, typename Send>
void SendIfChanged(std::optional<Value>& last, const Value& value, Send send) {
    if (last && *last == value) return;
    send();
    last = value;
}

}  // namespace

void KeyPainter::SetImage(const std::string& image, const std::string& context) {
    MutexLock lock(mMutex);
    // An unknown context gets an empty record here, and an unset field matches no value, so even
    // an empty first picture is sent.
    SendIfChanged(mSent[context].image, image, [&] { mHost.SetImage(image, context); });
}

void KeyPainter::SetTitle(const std::string& title, const std::string& context) {
    MutexLock lock(mMutex);
    SendIfChanged(mSent[context].title, title, [&] { mHost.SetTitle(title, context); });
}

void KeyPainter::SetSettings(const nlohmann::json& settings, const std::string& context) {
    MutexLock lock(mMutex);
    SendIfChanged(mSent[context].settings, settings, [&] { mHost.SetSettings(settings, context); });
}

void KeyPainter::Forget(const std::string& context) {
    MutexLock lock(mMutex);
    mSent.erase(context);
}

void KeyPainter::ForgetShown(const std::string& context) {
    MutexLock lock(mMutex);
    auto sent = mSent.find(context);
    if (sent == mSent.end()) return;
    sent->second.image.reset();
    sent->second.title.reset();
}
