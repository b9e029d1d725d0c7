// Loading: everything training needs from the data folder, in a fixed
// order, into the loading globals and the model record train (the
// loading layer's readers, each given what it fills).
#pragma once

namespace kgsparse {

// Reads the id files, the training triples with their statistics and the two
// pattern files of run_settings.data_dir into the globals and train, then
// prints the two counts. The pattern tables take the extent that the graph
// and run_settings.size need (11 x 20 for the plain shape). Throws Error,
// naming the file, for input that training cannot take.
void prepare();

}  // namespace kgsparse
