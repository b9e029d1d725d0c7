// The settings that decide a run folder's results, recorded in
// logs/settings.txt: a run folder made with other settings is another run,
// or, before training started, one whose steps from the first changed one
// run again.
#pragma once

#include <string>
#include <vector>

#include "run/pipeline_options.h"

namespace kgsparse {

// The settings that decide the results, as "name value" lines with the
// fingerprint of the input folder's files: a run folder made with other
// lines is another run.
std::vector<std::string> pipeline_settings(const PipelineOptions& o);

// The name of a setting's line.
std::string key_of(const std::string& line);

struct SettingChanges;

// The settings a run folder was made with (logs/settings.txt), against
// those of this run: until training has started, other settings redo the
// steps from the first one they change; after it, they are another run.
class RecordedSettings {
 public:
  explicit RecordedSettings(const std::string& run);

  // The import's settings, which decide the data and so the task.
  void settle_import(const PipelineOptions& o) const;
  // The others, once the task's defaults are in, then recorded.
  void settle_rest(const PipelineOptions& o, const std::vector<std::string>& settings) const;

 private:
  void settle(const SettingChanges& changes) const;

  std::string run_, path_;
  bool made_before_;
  std::vector<std::string> old_;
  bool trained_;
};

}  // namespace kgsparse
