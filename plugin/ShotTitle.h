#pragma once

#include <string>

struct Shot;

/// The title of a shot key: its shot's name cut to fit two short lines, "Clear <n>" for a
/// Clear Layer shot, or its layer and position. Pure function of mode, name, layer, index.
std::string ShotTitle(const Shot& shot);
