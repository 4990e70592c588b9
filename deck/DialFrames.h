#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>

#include "KeyPad.h"
#include "Outbox.h"
#include "Profile.h"

/// What the plugin changes on the dials reaches the deck pages once a frame.
///
/// A plugin may send setFeedback as fast as it likes; a page draws a strip at most once a
/// frame, and a view of a dial is the whole strip. So a change the plugin makes only marks
/// its dial, and when the frame is up every marked dial is sent once, as it is then: a
/// thousand changes within a frame cost one view each, and no change is lost, since the
/// view sent is always the latest.
///
/// Owns no timer: the first mark of a frame asks the `frameLater` hook to call Send after
/// kFrame.
class DialFrames {
public:
    /// About the time a screen takes to show one picture.
    static constexpr std::chrono::milliseconds kFrame{16};

    DialFrames(KeyPad& keys, std::function<void()> frameLater);

    /// The plugin changed what `dial` shows: it is sent with the next frame.
    void Changed(const PlacedKey& dial);
    /// Whether a dial waits for the frame.
    bool Pending() const { return pending; }
    /// The frame is up: every dial that changed since the last one, as it is now. A dial
    /// that went away or is not on the device's screen meanwhile is not sent.
    void Send(Outbox& outbox);

private:
    KeyPad& keys;
    std::function<void()> frameLater;
    /// The context of the dial in each column that changed since the last frame; empty
    /// where none did.
    std::array<std::string, Profile::kDials> changed;
    bool pending = false;
};
