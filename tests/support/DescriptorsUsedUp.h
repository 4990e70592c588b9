#pragma once

#include <sys/resource.h>

#include <vector>

/// While it lives, this process can open no descriptor: its soft limit is
/// lowered to a little above what it has open and the rest are taken. The
/// destructor gives them back and restores the limit, so keep it to the few
/// lines under test (a failed assertion inside must not leave the process
/// without descriptors for the next test).
class DescriptorsUsedUp {
public:
    DescriptorsUsedUp();
    ~DescriptorsUsedUp();
    DescriptorsUsedUp(const DescriptorsUsedUp&) = delete;
    DescriptorsUsedUp& operator=(const DescriptorsUsedUp&) = delete;

    /// False when the limit could not be lowered, so nothing is used up.
    bool Active() const { return active; }

private:
    rlimit original{};
    bool active = false;
    /// The descriptors taken, all duplicates of standard input.
    std::vector<int> taken;
};
