// Loading: everything training needs from the data folder, in a fixed order.
#pragma once

#include <string>

// The folder the seven input files are read from.
extern std::string data_dir;

// Reads the id files, the training triples with their statistics and the two
// pattern files into the globals and train, then prints the two counts.
void prepare();
