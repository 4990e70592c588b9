#include "ButtonImageSet.h"

#include "Shot.h"

ButtonImageSet::ButtonImageSet() : ButtonImageSet(std::string()) {}
ButtonImageSet::ButtonImageSet(const std::string&) {}
