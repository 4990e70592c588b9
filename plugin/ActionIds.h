#pragma once

#include <string_view>

/// The six key actions and the layer dial. Only the ActionTable compares an event's action with
/// them, for exact equality: any other identifier (another case, a prefix) reaches no part.
namespace action_ids {
inline constexpr std::string_view kShot = "net.nimbrel.vorlane.shot";
inline constexpr std::string_view kMultiShot = "net.nimbrel.vorlane.multishot";
inline constexpr std::string_view kGo = "net.nimbrel.vorlane.go";
inline constexpr std::string_view kBroadcast = "net.nimbrel.vorlane.broadcast";
inline constexpr std::string_view kRecord = "net.nimbrel.vorlane.record";
inline constexpr std::string_view kAutoLive = "net.nimbrel.vorlane.autolive";
/// A dial (not a key) that browses one layer's shots and takes one.
inline constexpr std::string_view kLayerDial = "net.nimbrel.vorlane.layerdial";
}  // namespace action_ids
