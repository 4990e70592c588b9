#include "OutgoingQueue.h"

#include <algorithm>

#include "HostMessages.h"

bool OutgoingQueue::Push(Kind kind, const std::string& context, std::string text, bool replace) {
    if (kind == Kind::Other) {
        if (mOthers >= kOtherCap) {
            ++mDropped;
            return false;
        }
        ++mOthers;
        mWaiting.push_back({kind, context, std::move(text), nullptr});
        return true;
    }
    if (!replace && mWaiting.size() < kKeptInFull) {
        mWaiting.push_back({kind, context, std::move(text), nullptr});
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
    mWaiting.push_back({kind, context, std::move(text), nullptr});
    return true;
}

void OutgoingQueue::PushFeedback(const std::string& context, nlohmann::json items, std::string text,
                                 bool replace) {
    if (replace || mWaiting.size() >= kKeptInFull) {
        const auto waiting =
            std::find_if(mWaiting.rbegin(), mWaiting.rend(), [&](const Entry& entry) {
                return entry.kind == Kind::Feedback && entry.context == context;
            });
        if (waiting != mWaiting.rend() && waiting->items.is_object() && items.is_object()) {
            // Both texts were serialised once already, so the merged one serialises too.
            waiting->items.update(items);
            waiting->text = SerializeMessage(BuildSetFeedback(waiting->items, context));
            return;
        }
    }
    mWaiting.push_back({Kind::Feedback, context, std::move(text), std::move(items)});
}

std::optional<std::string> OutgoingQueue::Pop() {
    if (mWaiting.empty()) return std::nullopt;
    Entry entry = std::move(mWaiting.front());
    mWaiting.pop_front();
    if (entry.kind == Kind::Other) --mOthers;
    return std::move(entry.text);
}
