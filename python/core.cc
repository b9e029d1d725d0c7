// The compiled core of the Python module: a run folder loaded into a model
// value, its tables handed to NumPy without a copy, and the distances,
// labels and answers of kgsparse-predict, computed by the same code. Names
// are the Python package's business; here everything is by id.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/run_folder.h"
#include "eval/predictor.h"
#include "model/model.h"
#include "util/error.h"
#include "util/run_record.h"

using namespace kgsparse;

namespace py = pybind11;

namespace {

// The Python classes that errors become, set by the package at import:
// bad input, and files that cannot be read.
py::object input_class;
py::object state_class;
py::object file_class;

// A run's epoch, loaded as the tools load it.
class OpenRun {
 public:
  OpenRun(const std::string& folder, int epoch)
      : folder_(run_folder_of(folder)), run_(load_run(model_, folder, epoch)), predictor_(run_, model_) {}

  const std::string& folder() const { return folder_; }
  const Model& model() const { return model_; }
  const LoadedRun& run() const { return run_; }
  const Predictor& predictor() const { return predictor_; }

 private:
  Model model_;  // before run_, which loads it, and predictor_, which reads it
  std::string folder_;
  LoadedRun run_;
  Predictor predictor_;
};

// A read-only NumPy view of a table of the loaded run, which it keeps alive.
py::array view(const py::object& owner, const double* data, std::vector<py::ssize_t> shape) {
  std::vector<py::ssize_t> strides(shape.size());
  py::ssize_t stride = sizeof(double);
  for (std::size_t d = shape.size(); d-- > 0;) {
    strides[d] = stride;
    stride *= shape[d];
  }
  py::array array(py::dtype::of<double>(), shape, strides, data, owner);
  array.attr("setflags")(py::arg("write") = false);
  return array;
}

// Refuses ids outside 0 to count - 1.
void check_ids(const py::array_t<int>& ids, int count, const char* what) {
  auto v = ids.unchecked<1>();
  for (py::ssize_t n = 0; n < v.shape(0); ++n)
    if (v(n) < 0 || v(n) >= count)
      throw Error(std::string(what) + " id " + std::to_string(v(n)) + " is outside 0 to " + std::to_string(count - 1));
}

py::array_t<double> distances(const OpenRun& r, const py::array_t<int>& heads, const py::array_t<int>& relations,
                              const py::array_t<int>& tails) {
  const int entities = r.model().entities(), relation_count = r.model().relations();
  check_ids(heads, entities, "entity");
  check_ids(tails, entities, "entity");
  check_ids(relations, relation_count, "relation");
  const py::ssize_t n = heads.shape(0);
  if (relations.shape(0) != n || tails.shape(0) != n) throw Error("heads, relations and tails differ in length");
  py::array_t<double> out(n);
  auto h = heads.unchecked<1>();
  auto rel = relations.unchecked<1>();
  auto t = tails.unchecked<1>();
  auto d = out.mutable_unchecked<1>();
  {
    py::gil_scoped_release free;
    for (py::ssize_t k = 0; k < n; ++k) d(k) = r.predictor().distance(h(k), rel(k), t(k));
  }
  return out;
}

py::array_t<int> labels(const OpenRun& r, const py::array_t<int>& relations, const py::array_t<double>& distance) {
  check_ids(relations, r.model().relations(), "relation");
  const py::ssize_t n = relations.shape(0);
  if (distance.shape(0) != n) throw Error("relations and distances differ in length");
  py::array_t<int> out(n);
  auto rel = relations.unchecked<1>();
  auto d = distance.unchecked<1>();
  auto l = out.mutable_unchecked<1>();
  for (py::ssize_t k = 0; k < n; ++k) l(k) = r.predictor().label(rel(k), d(k));
  return out;
}

// The top k entities of each query, as ids and distances in rows of k; a
// row with fewer answers ends in -1 and NaN. The work runs on threads,
// without the interpreter's lock.
py::tuple answers(const OpenRun& r, const std::vector<Query>& queries, int k, bool raw, bool no_self, int threads) {
  if (k < 0) throw Error("top must be at least 0");
  if (threads < 1) throw Error("threads must be at least 1");
  k = std::min(k, r.model().entities());  // no query has more answers
  std::vector<std::vector<Ranked>> found;
  {
    py::gil_scoped_release free;
    found = r.predictor().answer(queries, k, raw, no_self, threads);
  }
  const auto n = static_cast<py::ssize_t>(queries.size());
  py::array_t<int> ids({n, static_cast<py::ssize_t>(k)});
  py::array_t<double> dist({n, static_cast<py::ssize_t>(k)});
  auto id = ids.mutable_unchecked<2>();
  auto d = dist.mutable_unchecked<2>();
  for (py::ssize_t q = 0; q < n; ++q)
    for (int m = 0; m < k; ++m) {
      const bool has = m < static_cast<int>(found[q].size());
      id(q, m) = has ? found[q][m].entity : -1;
      d(q, m) = has ? found[q][m].distance : std::numeric_limits<double>::quiet_NaN();
    }
  return py::make_tuple(ids, dist);
}

// The top tails of (heads[n], relations[n], ?), as answers gives them.
py::tuple tails_of(const OpenRun& r, const py::array_t<int>& heads, const py::array_t<int>& relations, int k, bool raw,
                   bool no_self, int threads) {
  check_ids(heads, r.model().entities(), "entity");
  check_ids(relations, r.model().relations(), "relation");
  if (relations.shape(0) != heads.shape(0)) throw Error("the query arrays differ in length");
  auto h = heads.unchecked<1>();
  auto rel = relations.unchecked<1>();
  std::vector<Query> queries(static_cast<std::size_t>(h.shape(0)));
  for (py::ssize_t q = 0; q < h.shape(0); ++q) queries[q] = Query::tails_of(h(q), rel(q));
  return answers(r, queries, k, raw, no_self, threads);
}

// The top heads of (?, relations[n], tails[n]), as answers gives them.
py::tuple heads_of(const OpenRun& r, const py::array_t<int>& relations, const py::array_t<int>& tails, int k, bool raw,
                   bool no_self, int threads) {
  check_ids(tails, r.model().entities(), "entity");
  check_ids(relations, r.model().relations(), "relation");
  if (relations.shape(0) != tails.shape(0)) throw Error("the query arrays differ in length");
  auto rel = relations.unchecked<1>();
  auto t = tails.unchecked<1>();
  std::vector<Query> queries(static_cast<std::size_t>(t.shape(0)));
  for (py::ssize_t q = 0; q < t.shape(0); ++q) queries[q] = Query::heads_of(rel(q), t(q));
  return answers(r, queries, k, raw, no_self, threads);
}

// An Error becomes the package's error class of its kind.
void translate(const Error& e) {
  py::object kind = e.kind() == ErrorKind::file ? file_class : e.kind() == ErrorKind::state ? state_class : input_class;
  if (!kind) kind = py::reinterpret_borrow<py::object>(PyExc_ValueError);
  PyErr_SetString(kind.ptr(), e.what());
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of kgsparse: a loaded run, by ids.";
  set_program_name("kgsparse");
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Error& e) {
      translate(e);
    } catch (const std::bad_alloc&) {
      PyErr_SetString(PyExc_MemoryError, "out of memory");
    }
  });
  m.def("_set_errors", [](py::object input, py::object state, py::object file) {
    input_class = std::move(input);
    state_class = std::move(state);
    file_class = std::move(file);
  });
  m.attr("ERROR_KIND_VARIABLE") = kErrorKindVariable;
  py::class_<OpenRun, std::shared_ptr<OpenRun>>(m, "OpenRun")
      .def(py::init<const std::string&, int>(), py::arg("folder"), py::arg("epoch") = -1)
      .def_property_readonly("folder", &OpenRun::folder)
      .def_property_readonly("epoch", [](const OpenRun& r) { return r.run().epoch; })
      .def_property_readonly("size", [](const OpenRun& r) { return r.model().size; })
      .def_property_readonly("data_folder", [](const OpenRun& r) { return r.run().data_dir; })
      .def_property_readonly("entities", [](const OpenRun& r) { return r.run().data.entities; })
      .def_property_readonly("relations", [](const OpenRun& r) { return r.run().data.relations; })
      .def_property_readonly("classified", [](const OpenRun& r) { return r.predictor().classified(); })
      .def_property_readonly("entity_vectors",
                             [](py::object self) {
                               const Model& m = self.cast<const OpenRun&>().model();
                               return view(self, m.entity2vec.data(), {m.entities(), m.size});
                             })
      .def_property_readonly("relation_vectors",
                             [](py::object self) {
                               const Model& m = self.cast<const OpenRun&>().model();
                               return view(self, m.relation2vec.data(), {m.relations(), m.size});
                             })
      .def_property_readonly("A_h",
                             [](py::object self) {
                               const Model& m = self.cast<const OpenRun&>().model();
                               return view(self, m.A_h.data(), {m.relations(), m.size, m.size});
                             })
      .def_property_readonly("A_t",
                             [](py::object self) {
                               const Model& m = self.cast<const OpenRun&>().model();
                               return view(self, m.A_t.data(), {m.relations(), m.size, m.size});
                             })
      .def("distances", &distances)
      .def("labels", &labels)
      .def("tails_of", &tails_of)
      .def("heads_of", &heads_of);
}
