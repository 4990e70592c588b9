#include "OutgoingQueue.h"

#include <algorithm>

bool OutgoingQueue::Push(Kind kind, const std::string& context, std::string text, bool replace) {
    if (kind == Kind::Other) {
        if (mOthers >= kOtherCap) {
            ++mDropped;
            return false;
        }
        ++mOthers;
        mWaiting.push_back({kind, context, std::move(text)});
        return true;
    }
    if (!replace && mWaiting.size() < kKeptInFull) {
        mWaiting.push_back({kind, context, std::move(text)});
        return true;
    }
    // At most one more waiting message of each kind per key: the newer one takes the place
    // of the latest waiting one, so whatever else waits for the key, it ends with the
    // newest.
    const auto waiting = std::find_if(mWaiting.rbegin(), mWaiting.rend(), [&](const Entry& entry) {
        return entry.kind == kind && entry.context == context;
    });
    if (waiting != mWaiting.rend()) {
        waiting->text = std::move(text);
        return true;
    }
    mWaiting.push_back({kind, context, std::move(text)});
    return true;
}

std::optional<std::string> OutgoingQueue::Pop() {
    if (mWaiting.empty()) return std::nullopt;
    Entry entry = std::move(mWaiting.front());
    mWaiting.pop_front();
    if (entry.kind == Kind::Other) --mOthers;
    return std::move(entry.text);
}
