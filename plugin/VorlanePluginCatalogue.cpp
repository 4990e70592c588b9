#include "VorlanePlugin.h"
