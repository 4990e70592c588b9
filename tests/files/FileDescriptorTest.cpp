#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "FileDescriptor.h"

namespace {

using files::FileDescriptor;

bool IsOpenNumber(int descriptor) {
    return fcntl(descriptor, F_GETFD) != -1;
}

/// A descriptor on /dev/null that the test owns by hand.
int OpenNull() {
    const int descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC);
    EXPECT_GE(descriptor, 0);
    return descriptor;
}

TEST(FileDescriptorTest, MovingHandsTheDutyOnAndTheLastOwnerClosesExactlyOnce) {
    const int number = OpenNull();
    int reopened = -1;
    {
        FileDescriptor first(number);
        FileDescriptor second(std::move(first));
        FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(first.Get(), -1);
        EXPECT_EQ(second.Get(), -1);
        EXPECT_FALSE(second.IsOpen());
        EXPECT_EQ(third.Get(), number);
        {
            FileDescriptor last(std::move(third));
            EXPECT_TRUE(IsOpenNumber(number));
        }
        EXPECT_FALSE(IsOpenNumber(number));
        // The lowest free number comes back for the next file. Were a moved-from
        // owner to close again at the end of this scope, it would close this one.
        reopened = OpenNull();
        ASSERT_EQ(reopened, number);
    }
    EXPECT_TRUE(IsOpenNumber(reopened));
    close(reopened);
}

TEST(FileDescriptorTest, MoveAssignmentClosesWhatTheTargetHeld) {
    const int kept = OpenNull();
    const int replaced = OpenNull();
    FileDescriptor target(replaced);
    FileDescriptor source(kept);
    target = std::move(source);
    EXPECT_FALSE(IsOpenNumber(replaced));
    EXPECT_EQ(target.Get(), kept);
    EXPECT_TRUE(IsOpenNumber(kept));

    // Assigning an owner to itself keeps the descriptor.
    FileDescriptor& same = target;
    target = std::move(same);
    EXPECT_EQ(target.Get(), kept);
    EXPECT_TRUE(IsOpenNumber(kept));
}

TEST(FileDescriptorTest, ReleaseGivesTheDescriptorUpWithoutClosingIt) {
    const int number = OpenNull();
    int released = -1;
    {
        FileDescriptor owner(number);
        released = owner.Release();
        EXPECT_FALSE(owner.IsOpen());
    }
    EXPECT_EQ(released, number);
    EXPECT_TRUE(IsOpenNumber(number));
    close(number);
}

TEST(FileDescriptorTest, CloseReportsFailureAndNeverClosesTwice) {
    const int number = OpenNull();
    FileDescriptor owner(number);
    EXPECT_EQ(owner.Close(), 0);
    EXPECT_FALSE(owner.IsOpen());
    EXPECT_FALSE(IsOpenNumber(number));
    const int reopened = OpenNull();
    ASSERT_EQ(reopened, number);
    EXPECT_EQ(owner.Close(), 0);
    EXPECT_TRUE(IsOpenNumber(reopened));
    close(reopened);

    // A number nothing has open: the close fails, and says why.
    FileDescriptor stale(number);
    EXPECT_EQ(stale.Close(), EBADF);
    EXPECT_FALSE(stale.IsOpen());
}

TEST(FileDescriptorTest, NegativeValuesOwnNothingAndTheDestructorKeepsErrno) {
    FileDescriptor failedOpen(-5);
    EXPECT_FALSE(failedOpen.IsOpen());
    EXPECT_EQ(failedOpen.Get(), -1);
    EXPECT_EQ(failedOpen.Close(), 0);

    // A caller reads errno of its own failure after its owners are gone.
    {
        FileDescriptor going(OpenNull());
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
