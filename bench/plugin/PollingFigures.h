#pragma once

#include <string>

/// What the polling figures run: the Linux program of a plugin folder, or the Windows
/// program under Wine.
struct PollingRun {
    /// The plugin folder whose program runs (its working directory and pictures).
    std::string folder;
    /// Run the folder's Windows program under Wine, over TCP, instead.
    bool underWine = false;
};

/// Vorlane's load while nobody presses anything: for shows of 5 layers x 4, 20 and 100
/// shots, the calls a second the program makes and its CPU time per polling cycle, with 16
/// shot keys over all five layers, the three toggles, Go and four layer dials on screen,
/// and then with no key and no dial on screen. Each show runs in a program and simulator
/// of its own. Prints a table; asserts nothing.
void PrintPollingFigures(const PollingRun& run);
