// Runs under Wine: VorlaneBridge.dll in a folder without VorlaneLibrary.dll.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "VorlaneBridge.h"

TEST(BridgeWithoutBindingUnderWine, TheConstructorThrowsAndNamesTheMissingLibrary) {
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);  // the failure is not remembered: the same every time
        try {
            VorlaneBridge bridge;
            FAIL() << "a bridge came into being without its binding library";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("VorlaneLibrary.dll"), std::string::npos)
                << error.what();
        }
    }
}
