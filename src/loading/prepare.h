// Loading: everything training needs from the data folder, in a fixed order.
#pragma once

#include <string>

// The folder the seven input files are read from.
extern std::string data_dir;
// The vector size of the run; pattern indices are checked against it.
extern int model_size;

// Reads the id files, the training triples with their statistics and the two
// pattern files into the globals and train, then prints the two counts.
// Throws Error, naming the file, for input that training cannot take.
void prepare();
