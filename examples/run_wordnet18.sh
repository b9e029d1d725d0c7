#!/usr/bin/env bash
# The whole path on the second WordNet example: 3000 synsets linked by the
# 18 relation types of the WN18 benchmark (examples/wordnet18).
KGSPARSE_EXAMPLE=wordnet18 exec "$(dirname "$0")/run_example.sh" "$@"
