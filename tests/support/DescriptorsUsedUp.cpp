#include "DescriptorsUsedUp.h"

#include <fcntl.h>
#include <unistd.h>

DescriptorsUsedUp::DescriptorsUsedUp() {
    if (getrlimit(RLIMIT_NOFILE, &original) != 0) return;
    const int lowestFree = fcntl(0, F_DUPFD, 0);
    if (lowestFree < 0) return;
    close(lowestFree);
    // A lowered limit leaves only a handful to take, whatever the real one is.
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree + 16);
    if (setrlimit(RLIMIT_NOFILE, &lowered) != 0) return;
    active = true;
    for (int descriptor = dup(0); descriptor >= 0; descriptor = dup(0)) {
        taken.push_back(descriptor);
    }
}

DescriptorsUsedUp::~DescriptorsUsedUp() {
    for (int descriptor : taken) close(descriptor);
    if (active) setrlimit(RLIMIT_NOFILE, &original);
}
