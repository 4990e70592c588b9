#include "BuildPaths.h"
