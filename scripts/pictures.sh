#!/usr/bin/env bash
# Pictures of the windows for the manual, as PNG files in docs/: each main window at rest,
# edition A's job windows in the middle of a run (the catalogue import's download, the
# upload's file list) and the uploader's register export (GERAR pressed), drawn by the
# desktop front end under Qt's offscreen platform (no display needed) and written by the
# programs' --pictures option.
#
#   scripts/pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
export QT_QPA_PLATFORM=offscreen
docs=$PWD/docs
mkdir -p "$docs"
at=2026-03-02T07:59:30  # the first check comes at 08:00:30: products import, upload, general import

# Edition A on the demo store of scripts/run.sh, with the site simulator.
scripts/run.sh --at "$at" --for 2m --front-end desktop --pictures "$docs" >/dev/null

# The uploader on the store that the demo left (its catalogue imported): at rest, then
# the register export under way.
build/programs/QirNuvemSubir --settings build/demo/settings.toml --at "$at" --for 10s --front-end desktop \
  --pictures "$docs" --press GERAR >/dev/null

# Edition B at rest: its start-up needs no store.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
build/programs/MonitorTornaviQIR --root "$root" --at "$at" --for 10s --front-end desktop --pictures "$docs" >/dev/null
ls -1 "$docs"/*.png
