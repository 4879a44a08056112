#!/usr/bin/env bash
# Sets everything up, builds, and runs the main job on the embedded default.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
echo "nothing to run yet"
