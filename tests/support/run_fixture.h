// A small raw data set and a hand-written run folder, and the tools run on
// them: the fixtures the tests of kgsparse-run, -eval, -predict and -export share.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "support/fixture.h"

// The tool of that name from the build, run in cwd with args.
RunResult tool(const char* name, const std::string& cwd, std::vector<std::string> args,
               const ProcessControl& control = {});

// Triples of 30 entities and 3 relations, with held-out positives labelled 1
// unless labelled is false; extra training triples continue the same pattern.
void write_raw(const TempDir& dir, int extra = 0, bool labelled = true);

// kgsparse-run's arguments for the raw data of write_raw: a short whole run.
extern const std::vector<std::string> kRunArgs;

// A four-entity model written by hand: size 2, identity matrices, so that a
// triple's distance is |t - h - r|, summed over both components.
void write_hand_run(const TempDir& dir);

// Every file of a run folder below folder, by path, with its bytes; the
// steps' consoles (what they said on standard error, times included, which
// a continue says anew) and the steps' times aside.
std::map<std::string, std::string> run_files(const std::string& folder);
