#include "util/error.h"

#include <cerrno>
#include <cstring>
#include <iostream>

void warn(const std::string& text) { std::cerr << "kgsparse: warning: " << text << std::endl; }

std::string system_reason() { return std::strerror(errno); }
