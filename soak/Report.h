#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "ProcessFigures.h"

/// The soak's figures as it runs, and the end report: inputs and faults by kind, the
/// longest staleness, press latencies, alerts by reason, the plugin's resources.
struct Report {
    std::map<std::string, int> inputs;
    std::map<std::string, int> world;
    std::map<std::string, int> faults;
    std::map<std::string, int> alerts;
    std::map<std::string, int> logLines;
    std::map<std::string, int> violations;

    /// From a key-down (or dial push, strip tap) to its call reaching Vorlane.
    std::vector<double> pressMilliseconds;
    /// The longest a key on screen took to show a change, once it could.
    double longestStaleSeconds = 0;
    std::string longestStaleWhat;
    /// Keys and strips looked at once their state was due.
    long truthChecks = 0;
    long callsSeen = 0;
    long changingCalls = 0;

    ProcessFigures firstMinute;
    double firstMinuteAt = 0;
    ProcessFigures end;

    int InputCount() const;
    int WorldCount() const;
    int FaultCount() const;
    int ViolationCount() const;

    /// The report, as printed at the end.
    std::string Text(double elapsedSeconds) const;
};
