#include "driver/settings.h"

std::string version;
