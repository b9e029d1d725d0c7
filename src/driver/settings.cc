#include "driver/settings.h"

std::string version;
std::string output_dir;
