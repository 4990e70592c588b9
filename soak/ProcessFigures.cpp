/*
 * Reads a process's memory, thread and descriptor figures from /proc; a figure that cannot be read
 * keeps its -1.
 */
#include "ProcessFigures.h"

#include <filesystem>
#include <fstream>
#include <string>

ProcessFigures ProcessFigures::Of(pid_t pid) {
    ProcessFigures figures;
    const std::string folder = "/proc/" + std::to_string(pid);
    std::ifstream status(folder + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) figures.residentKilobytes = std::stol(line.substr(6));
        if (line.rfind("Threads:", 0) == 0) figures.threads = std::stoi(line.substr(8));
    }
    std::error_code error;
    int descriptors = 0;
    for (std::filesystem::directory_iterator entry(folder + "/fd", error), end;
         !error && entry != end; entry.increment(error)) {
        ++descriptors;
    }
    // The count is stored only when the listing ended without an error, so a partly read folder
    // leaves -1 rather than too low a number.
    if (!error) figures.descriptors = descriptors;
    return figures;
}
