#pragma once

#include <sys/types.h>

/// What a running process holds, as /proc tells it.
struct ProcessFigures {
    /// Resident memory (VmRSS); -1 when it cannot be read.
    long residentKilobytes = -1;
    int threads = -1;
    int descriptors = -1;

    static ProcessFigures Of(pid_t pid);
};
