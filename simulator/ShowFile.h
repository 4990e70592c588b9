#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "Show.h"

/// Show files: {"layers": [[name, ...], x5], "autoLive": bool,
/// "broadcasting": bool, "recording": bool}. Each list holds the names after
/// "Clear Layer", which the show adds itself. Missing switches are off;
/// fewer than five lists leave the remaining layers empty.
namespace show_file {

/// Builds a show from a parsed show file; throws std::runtime_error that
/// says what is wrong.
Show FromJson(const nlohmann::json& document);

/// Reads and parses a show file; throws std::runtime_error naming the file.
Show Load(const std::string& path);

/// The built-in sample show: a few named shots on every layer.
Show Sample();

}  // namespace show_file
