// The bridge in a folder without libVorlaneLibrary.so.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "VorlaneBridge.h"

TEST(BridgeWithoutBindingLibrary, TheConstructorThrowsAndSaysWhatIsMissing) {
    try {
        VorlaneBridge bridge;
        FAIL() << "a bridge came into being without its binding library";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("libVorlaneLibrary.so"), std::string::npos)
            << error.what();
    }
    // The failure is not remembered: it stays the same on every attempt.
    EXPECT_THROW(VorlaneBridge(), std::runtime_error);
}
