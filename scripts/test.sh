#!/usr/bin/env bash
# Sets everything up, builds, and runs every test: the unit and end-to-end tests, and the
# short pass of the reliability harness (each fuzz target over its seeds, 20 kill
# trials, 10 power-cut states of each job and the trial's planted fault, the
# write-fault tests, one lock-stress round).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh default fuzz
ctest --preset default
ctest --preset fuzz
