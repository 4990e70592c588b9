#pragma once

#include <atomic>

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
    bool Of(Toggle toggle) const {
        switch (toggle) {
            case Toggle::Broadcast:
                return mBroadcasting;
            case Toggle::Record:
                return mRecording;
            case Toggle::AutoLive:
                break;
        }
        return mAutoLive;
    }
    void Apply(const ToggleStates& states) {
        mBroadcasting = states.broadcasting;
        mRecording = states.recording;
        mAutoLive = states.autoLive;
        mKnown = true;
    }
    void Forget() { mKnown = false; }

private:
    std::atomic<bool> mBroadcasting{false};
    std::atomic<bool> mRecording{false};
    std::atomic<bool> mAutoLive{false};
    std::atomic<bool> mKnown{false};
};
