/*
 * Serialises calls to the bridge with a lock built from a flag and a count of waiting presses,
 * which lets presses overtake background holders. A HeldBridge takes that lock in its constructor,
 * picks up a bridge and releases the lock in its destructor; in between, its calls go through
 * Timed, which notes those that ran too long. The bridge slot has a separate mutex, held just long
 * enough to copy or swap a pointer. Callers test the HeldBridge first, because the call methods
 * use mBridge without a null check.
 */
#include "BridgeMutex.h"

#include "VorlaneBridge.h"

void BridgeMutex::lock() {
    MutexLock guard(mMutex);
    // Counted before the first wait, so a background holder woken by the same release sees a
    // nonzero count and waits on. The count drops in the same mMutex section that sets mHeld,
    // which leaves no gap to slip through.
    ++mForegroundWaiting;
    while (mHeld) guard.Wait(mReleased);
    --mForegroundWaiting;
    mHeld = true;
}

bool BridgeMutex::try_lock_until(Clock::time_point deadline) {
    MutexLock guard(mMutex);
    ++mForegroundWaiting;
    // The deadline is absolute, so a wake-up that finds the lock taken again waits only for the
    // time that is left.
    while (mHeld && guard.WaitUntil(mReleased, deadline)) {
    }
    // Taken when free, also at the deadline itself.
    const bool taken = !mHeld;
    --mForegroundWaiting;
    if (taken) {
        mHeld = true;
    } else {
        // A background holder may have been waiting for this press alone.
        guard.Unlock();
        mReleased.notify_all();
    }
    return taken;
}

void BridgeMutex::LockAfterWaitingPresses() {
    MutexLock guard(mMutex);
    while (mHeld || mForegroundWaiting != 0) guard.Wait(mReleased);
    mHeld = true;
}

void BridgeMutex::unlock() {
    {
        MutexLock guard(mMutex);
        mHeld = false;
    }
    // Both kinds of holders wait on this one condition. Waking a single waiter could pick a
    // background one, which would go back to sleep and leave the press asleep too.
    mReleased.notify_all();
}

std::shared_ptr<VorlaneBridge> BridgeMutex::PluginBridge() const {
    MutexLock guard(mSlotMutex);
    return mPluginBridge;
}

std::shared_ptr<VorlaneBridge> BridgeMutex::ExchangePluginBridge(
    std::shared_ptr<VorlaneBridge> bridge) {
    MutexLock guard(mSlotMutex);
    // `bridge` now holds the old pointer and passes it to the caller, so a last reference is
    // dropped outside mSlotMutex.
    std::swap(mPluginBridge, bridge);
    return bridge;
}

HeldBridge::HeldBridge(BridgeMutex& mutex, Priority priority) : mMutex(mutex) {
    if (priority == Priority::Press) {
        mMutex.lock();
    } else {
        mMutex.LockAfterWaitingPresses();
    }
    mHeld = true;
    // Taken after the lock, so a bridge dropped meanwhile is not used.
    mBridge = mMutex.PluginBridge();
}

HeldBridge::HeldBridge(BridgeMutex& mutex, std::shared_ptr<VorlaneBridge> bridge)
    : mMutex(mutex), mBridge(std::move(bridge)) {
    mMutex.LockAfterWaitingPresses();
    mHeld = true;
}

HeldBridge::HeldBridge(BridgeMutex& mutex, BridgeMutex::Clock::time_point deadline)
    : mMutex(mutex) {
    mHeld = mMutex.try_lock_until(deadline);
    // After a time-out mBridge stays null, and the destructor leaves the lock alone.
    if (mHeld) mBridge = mMutex.PluginBridge();
}

HeldBridge::~HeldBridge() {
    if (mHeld) mMutex.unlock();
}

bool HeldBridge::SelectionMovedSince(std::uint64_t mark) const {
    // Any counted switch differs from the mark, even one to the same layer or by this holder: mark
    // 7, one SwitchLayer, count 8, true.
    return mMutex.LayerSelections() != mark;
}

template <typename Call>
auto HeldBridge::Timed(Call call, bool changes) -> decltype(call()) {
    const BridgeMutex::Clock::time_point start = BridgeMutex::Clock::now();
    // Checking in a destructor covers calls that return void and calls that throw. With the
    // default time-out of 2000 ms the limit is 2000 - 100 = 1900 ms. The flags stay set for the
    // rest of the hold.
    struct Noted {
        HeldBridge& held;
        BridgeMutex::Clock::time_point start;
        bool changes;
        ~Noted() {
            if (BridgeMutex::Clock::now() - start >= held.mMutex.NoAnswerAfter()) {
                held.mUnanswered = true;
                if (changes) held.mChangeUnanswered = true;
            }
        }
    } noted{*this, start, changes};
    return call();
}

bool HeldBridge::SwitchLayer(int layer) {
    // Counted whatever the answer: a failed switch may still have moved a shared selection.
    mMutex.CountLayerSelection();
    return Timed([&] { return mBridge->SwitchLayer(layer); });
}

bool HeldBridge::IsVorlaneRunning() {
    return Timed([&] { return mBridge->IsVorlaneRunning(); });
}
bool HeldBridge::Initialize() {
    return Timed([&] { return mBridge->Initialize(); });
}
void HeldBridge::GarbageCollect() {
    Timed([&] { mBridge->GarbageCollect(); });
}
int HeldBridge::GetShotCount() {
    return Timed([&] { return mBridge->GetShotCount(); });
}
std::string HeldBridge::GetShotNameWithIndex(int position) {
    return Timed([&] { return mBridge->GetShotNameWithIndex(position); });
}
int HeldBridge::GetShotIDByIndex(int position) {
    return Timed([&] { return mBridge->GetShotIDByIndex(position); });
}
int HeldBridge::GetShotIDByName(const std::string& name) {
    return Timed([&] { return mBridge->GetShotIDByName(name); });
}
bool HeldBridge::SetActiveShot(int shotId) {
    return Timed([&] { return mBridge->SetActiveShot(shotId); }, true);
}
bool HeldBridge::IsShotIDInPreview(int shotId) {
    return Timed([&] { return mBridge->IsShotIDInPreview(shotId); });
}
bool HeldBridge::IsShotIDLive(int shotId) {
    return Timed([&] { return mBridge->IsShotIDLive(shotId); });
}
void HeldBridge::Go() {
    Timed([&] { mBridge->Go(); }, true);
}
bool HeldBridge::IsBroadcasting() {
    return Timed([&] { return mBridge->IsBroadcasting(); });
}
bool HeldBridge::IsRecording() {
    return Timed([&] { return mBridge->IsRecording(); });
}
bool HeldBridge::IsAutoLiveOn() {
    return Timed([&] { return mBridge->IsAutoLiveOn(); });
}
void HeldBridge::StartBroadcast() {
    Timed([&] { mBridge->StartBroadcast(); }, true);
}
void HeldBridge::StopBroadcast() {
    Timed([&] { mBridge->StopBroadcast(); }, true);
}
void HeldBridge::StartRecording() {
    Timed([&] { mBridge->StartRecording(); }, true);
}
void HeldBridge::StopRecording() {
    Timed([&] { mBridge->StopRecording(); }, true);
}
void HeldBridge::SetAutoLive(bool on) {
    Timed([&] { mBridge->SetAutoLive(on); }, true);
}
