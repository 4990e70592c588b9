// The bridge beside a binding class that has no Dispose member.

#include <gtest/gtest.h>

#include "FakeBindingScript.h"
#include "VorlaneBridge.h"

TEST(BridgeWithBindingWithoutDisposal, TheBindingIsSimplyLetGo) {
    fake_binding::Reset();
    {
        VorlaneBridge bridge;
        EXPECT_TRUE(bridge.Initialize());
    }
    const std::vector<fake_binding::Event> expected{
        {1, "construct", ""}, {1, "Initialize", ""}, {1, "destroy", ""}};
    EXPECT_EQ(fake_binding::Events(), expected);
}
