#pragma once

#include <array>
#include <atomic>
#include <cstddef>

/// The three of Vorlane's states that keys switch on and off.
enum class Toggle { Broadcast, Record, AutoLive };

/// Broadcasting, recording and auto-live, as read together from Vorlane.
struct ToggleStates {
    bool broadcasting = false;
    bool recording = false;
    bool autoLive = false;

    bool Of(Toggle toggle) const {
        switch (toggle) {
            case Toggle::Broadcast:
                return broadcasting;
            case Toggle::Record:
                return recording;
            case Toggle::AutoLive:
                break;
        }
        return autoLive;
    }
    void Set(Toggle toggle, bool on) {
        switch (toggle) {
            case Toggle::Broadcast:
                broadcasting = on;
                return;
            case Toggle::Record:
                recording = on;
                return;
            case Toggle::AutoLive:
                break;
        }
        autoLive = on;
    }
};

/// The toggle states the keys show, as last read from Vorlane or switched by a press; read
/// without a lock by every thread. Unknown until the first read after the link came up, and
/// again once the link is gone: unknown is not off.
class KnownToggleStates {
public:
    bool Known() const { return mKnown; }
    bool Of(Toggle toggle) const { return mStates[static_cast<std::size_t>(toggle)]; }
    void Apply(const ToggleStates& states) {
        for (const Toggle toggle : {Toggle::Broadcast, Toggle::Record, Toggle::AutoLive}) {
            mStates[static_cast<std::size_t>(toggle)] = states.Of(toggle);
        }
        mKnown = true;
    }
    void Forget() { mKnown = false; }

private:
    /// One state per toggle, in the order of Toggle.
    std::array<std::atomic<bool>, 3> mStates{};
    std::atomic<bool> mKnown{false};
};
