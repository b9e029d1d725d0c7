// Lets a test decide the values that the C library's rand() returns next.
// While the script holds values, rand() hands them out in order; once it is
// empty, rand() is the C library's own generator again.
#pragma once

#include <cstddef>
#include <vector>

void script_rand(const std::vector<int>& values);
// Values of the script that have not been drawn yet.
std::size_t scripted_rand_left();
