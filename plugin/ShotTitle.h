#pragma once

#include <string>

struct Shot;

/// The title of a shot key from its record alone: its shot's name cut to fit two short lines
/// for a key that follows a name, "Clear <n>" for a Clear Layer shot, or its layer and
/// index ("Layer: 2\nIndex: 4", "Layer: 2\nClear" at index 0). Pure function of mode,
/// name, layer, index.
std::string ShotTitle(const Shot& shot);

/// A shot's name as a key shows it: on two short lines, broken at a space, a long name
/// shortened in the middle; "Clear <n>" for layer n's Clear Layer shot; "None" when empty.
std::string ShotNameTitle(const std::string& name);
