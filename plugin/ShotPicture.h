#pragma once

#include <string>

class ButtonImageSet;
struct Shot;

/// The picture of a shot key from its record: its layer's picture, green while in preview, red
/// while live (live wins); its layer's Clear Layer picture for a Clear Layer shot (a name-mode
/// key's Clear Layer name carries its own layer); the layer's unmapped picture while Vorlane
/// does not list the shot, whatever the flags say; nothing for a record without a layer.
std::string ShotPicture(const ButtonImageSet& images, const Shot& shot);
