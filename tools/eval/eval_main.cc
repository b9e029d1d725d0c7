// kgsparse-eval: judges trained models by triple classification and link
// prediction, across epochs, with tables, JSON, CSV and SVG plots.
#include "eval/eval_tool.h"
#include "util/atomic_file.h"
#include "util/error.h"

using namespace kgsparse;

int main(int argc, char** argv) {
  set_program_name("kgsparse-eval");
  remove_temporary_files_on_signal();
  return report_errors(eval_tool_main, argc, argv);
}
