/*
 * Turns the counters and timings held in a Report into totals and one block of text. The Count
 * methods and the headings in Text both go through Sum, so their totals agree. Text lists the
 * counts by kind through List, adds the call, staleness and latency figures and the two resource
 * snapshots, and closes with the log lines seen most often. It changes nothing in the Report it
 * reads.
 */
#include "Report.h"

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <sstream>

namespace {

int Sum(const std::map<std::string, int>& counts) {
    int total = 0;
    for (const auto& [what, count] : counts) total += count;
    return total;
}

void List(std::ostringstream& out, const char* heading, const std::map<std::string, int>& counts) {
    out << heading << " (" << Sum(counts) << ")\n";
    std::vector<std::pair<int, std::string>> sorted;
    // Putting the count first makes the pairs sort by count. Sorting through reverse iterators
    // puts the largest first, and equal counts run from Z to A.
    for (const auto& [what, count] : counts) sorted.emplace_back(count, what);
    std::sort(sorted.rbegin(), sorted.rend());
    for (const auto& [count, what] : sorted) {
        char line[256];
        std::snprintf(line, sizeof(line), "  %7d  %s\n", count, what.c_str());
        out << line;
    }
}

// Works on its own copy, since sorting must not reorder the caller's measurements. The position is
// rounded down, without interpolation: for 10 values and 0.99, 0.99 * 9 = 8.91 gives index 8, the
// second largest. No values give 0.
double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

std::string Figures(const ProcessFigures& figures) {
    char line[160];
    std::snprintf(line, sizeof(line), "%.1f MB resident, %d threads, %d descriptors",
                  static_cast<double>(figures.residentKilobytes) / 1024.0, figures.threads,
                  figures.descriptors);
    return line;
}

}  // namespace

int Report::InputCount() const {
    return Sum(inputs);
}
int Report::WorldCount() const {
    return Sum(world);
}
int Report::FaultCount() const {
    return Sum(faults);
}
int Report::ViolationCount() const {
    return Sum(violations);
}

std::string Report::Text(double elapsedSeconds) const {
    std::ostringstream out;
    char line[256];
    std::snprintf(line, sizeof(line), "soak report after %.0f s\n", elapsedSeconds);
    out << line;
    List(out, "operator inputs", inputs);
    List(out, "changes in Vorlane itself and show edits", world);
    List(out, "faults", faults);
    List(out, "alerts by reason", alerts);
    List(out, "violations", violations);
    std::snprintf(line, sizeof(line),
                  "keys and strips judged when due: %ld; calls seen: %ld, of them changing "
                  "Vorlane: %ld\n",
                  truthChecks, callsSeen, changingCalls);
    out << line;
    std::snprintf(line, sizeof(line), "longest staleness: %.2f s%s%s\n", longestStaleSeconds,
                  longestStaleWhat.empty() ? "" : ", ", longestStaleWhat.c_str());
    out << line;
    std::snprintf(line, sizeof(line),
                  "press latency (key down sent to its call at Vorlane): p50 %.2f ms, p99 %.2f "
                  "ms over %zu presses\n",
                  Percentile(pressMilliseconds, 0.5), Percentile(pressMilliseconds, 0.99),
                  pressMilliseconds.size());
    out << line;
    std::snprintf(line, sizeof(line), "plugin at %.0f s: %s\n", firstMinuteAt,
                  Figures(firstMinute).c_str());
    out << line;
    out << "plugin at the end: " << Figures(end) << "\n";
    // The log lines that say most about what happened, most frequent first.
    std::vector<std::pair<int, std::string>> lines;
    for (const auto& [text, count] : logLines) lines.emplace_back(count, text);
    std::sort(lines.rbegin(), lines.rend());
    out << "plugin log lines (most frequent)\n";
    for (std::size_t index = 0; index < lines.size() && index < 12; ++index) {
        // The text is cut at 150 bytes so that count, text and line break fit the 256-byte buffer.
        std::snprintf(line, sizeof(line), "  %7d  %.150s\n", lines[index].first,
                      lines[index].second.c_str());
        out << line;
    }
    return out.str();
}
