/*
 * Holds a record as an ordered list of keys, each with the JSON text of its value, and converts on
 * the way in and out. The setters turn a value into JSON text for set_raw; the typed getters fetch
 * that text through raw and parse it, so a value of the wrong kind shows only when it is asked
 * for. write puts one field on a line, and read relies on that layout instead of parsing JSON in
 * general. The free functions find the run and data folders and compare fingerprints.
 */
#include "util/run_record.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "util/atomic_file.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/json_text.h"
#include "util/number_text.h"
#include "util/run_files.h"

namespace kgsparse {

void RunRecord::set_raw(const std::string& key, const std::string& json) {
  for (auto& [k, v] : fields_)
    if (k == key) {
      // Replacing the value in place keeps the key where it was first set, which is the order keys
      // and write follow.
      v = json;
      return;
    }
  fields_.push_back({key, json});
}

void RunRecord::set_string(const std::string& key, const std::string& value) { set_raw(key, json_quoted(value)); }

void RunRecord::set_number(const std::string& key, double value) {
  char text[64];
  // Seventeen significant digits bring a double back exactly when it is read. JSON has no text for
  // NaN or infinity, so those become null below.
  std::snprintf(text, sizeof text, "%.17g", value);
  set_raw(key, std::isfinite(value) ? text : "null");
}

void RunRecord::set_integers(const std::string& key, const std::vector<long>& values) {
  std::string json = "[";
  for (std::size_t n = 0; n < values.size(); ++n) json += (n ? ", " : "") + std::to_string(values[n]);
  set_raw(key, json + "]");
}

void RunRecord::remove(const std::string& key) {
  std::erase_if(fields_, [&](const auto& field) { return field.first == key; });
}

std::vector<std::string> RunRecord::keys() const {
  std::vector<std::string> all;
  for (const auto& field : fields_) all.push_back(field.first);
  return all;
}

std::string data_folder_of(const RunRecord& record, const std::string& run_folder) {
  const std::string data = record.string_of("data");
  if (data.empty() || data[0] == '/') return data;
  // Works on the text of the path alone, without looking at the disk: run folder "runs/a" with
  // data "../data" gives "runs/data".
  return (std::filesystem::path(run_folder) / data).lexically_normal().string();
}

void check_data_fingerprints(const RunRecord& record, const std::string& run_folder, const std::string& data) {
  const std::string prefix = "fingerprint ";
  for (const std::string& key : record.keys()) {
    // The rest of such a key is a file name within the data folder. A record without fingerprint
    // keys passes unchecked.
    if (key.rfind(prefix, 0) != 0) continue;
    const std::string name = key.substr(prefix.size());
    const std::string now = fingerprint_file(data + "/" + name);
    if (now != record.string_of(key))
      throw Error(run_folder + "/run.json: " + data + "/" + name +
                  " is not the file the run was trained on (fingerprint " + record.string_of(key) + ", now " + now +
                  ")");
  }
}

bool RunRecord::has(const std::string& key) const {
  for (const auto& field : fields_)
    if (field.first == key) return true;
  return false;
}

const std::string& RunRecord::raw(const std::string& key) const {
  for (const auto& [k, v] : fields_)
    if (k == key) return v;
  throw Error(path_ + ": no \"" + key + "\"");
}

std::string RunRecord::string_of(const std::string& key) const {
  const std::string& v = raw(key);
  if (v.size() < 2 || v.front() != '"' || v.back() != '"') throw Error(path_ + ": \"" + key + "\" is not a string");
  std::string out;
  // Runs from after the opening quote to before the closing one.
  for (std::size_t n = 1; n + 1 < v.size(); ++n) {
    if (v[n] != '\\') {
      out += v[n];
    } else if (v[n + 1] == 'u') {
      // As written: a byte below 0x20 as four hex digits.
      const std::string digits = n + 6 < v.size() ? v.substr(n + 2, 4) : "";
      if (digits.size() != 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos ||
          std::stoi(digits, nullptr, 16) > 0xff)
        throw Error(path_ + ": \"" + key + "\" holds the escape '\\u" + digits + "', which no record writes");
      out += static_cast<char>(std::stoi(digits, nullptr, 16));
      // With the loop's own step this passes the six characters of the escape.
      n += 5;
    } else {
      out += v[++n];
    }
  }
  return out;
}

double RunRecord::number_of(const std::string& key) const {
  double x = 0;
  if (!parse_real(raw(key), x)) throw Error(path_ + ": \"" + key + "\" is not a number");
  return x;
}

int RunRecord::whole_of(const std::string& key, int lo, int hi) const {
  long long x = 0;
  if (!parse_whole(raw(key), lo, hi, x))
    throw Error(path_ + ": \"" + key + "\" is not a whole number from " + std::to_string(lo) + " to " +
                std::to_string(hi));
  return static_cast<int>(x);
}

std::vector<long> RunRecord::integers_of(const std::string& key) const {
  const std::string& v = raw(key);
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') throw Error(path_ + ": \"" + key + "\" is not a list");
  std::vector<long> out;
  std::istringstream items(v.substr(1, v.size() - 2));
  for (std::string item; std::getline(items, item, ',');) {
    long long x = 0;
    // For an item of spaces alone the search gives npos, and erase then empties it, so the next
    // line skips it.
    item.erase(0, item.find_first_not_of(' '));
    if (item.empty()) continue;
    if (!parse_whole(item, -2147483648LL, 2147483647LL, x))
      throw Error(path_ + ": \"" + key + "\" holds '" + item + "'");
    out.push_back(static_cast<long>(x));
  }
  return out;
}

void RunRecord::write(const std::string& path) const {
  AtomicFile out(path);
  std::fputs("{\n", out.get());
  for (std::size_t n = 0; n < fields_.size(); ++n)
    std::fprintf(out.get(), "  %s: %s%s\n", json_quoted(fields_[n].first).c_str(), fields_[n].second.c_str(),
                 n + 1 < fields_.size() ? "," : "");
  std::fputs("}\n", out.get());
  out.finish();
}

RunRecord RunRecord::read(const std::string& path) {
  require_regular_file(path);
  std::ifstream in(path);
  if (!in) throw file_error(path, "cannot open");
  RunRecord r;
  r.path_ = path;
  std::string line;
  // The brace must stand alone on the first line, as write puts it; the same JSON laid out
  // otherwise is refused.
  if (!std::getline(in, line) || line != "{") throw Error(path + ": not a run record");
  while (std::getline(in, line) && line != "}") {
    // "  "key": value," with the key free of quotes.
    std::size_t open = line.find('"');
    std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos || line.compare(close + 1, 2, ": ") != 0) throw Error(path + ": not a run record");
    std::string value = line.substr(close + 3);
    // Drops only the comma that separates fields. One inside a string value stays, since the
    // closing quote follows it.
    if (!value.empty() && value.back() == ',') value.pop_back();
    // Going through set_raw means that a key found twice keeps its first place and takes its last
    // value.
    r.set_raw(line.substr(open + 1, close - open - 1), value);
  }
  // The loop also ends when the lines run out, and then the last line read is not the closing
  // brace.
  if (line != "}") throw Error(path + ": not a run record (truncated?)");
  return r;
}

std::string run_folder_of(const std::string& folder) {
  std::error_code error;
  // The folder itself wins when both places hold a record. When neither does, folder comes back
  // unchanged. With the error code, exists reports a failure as false instead of throwing.
  if (!std::filesystem::exists(run_file::record_in(folder), error) &&
      std::filesystem::exists(run_file::record_in(folder + "/model"), error))
    return folder + "/model";
  return folder;
}

}  // namespace kgsparse
