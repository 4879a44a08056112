#!/usr/bin/env bash
# Installs what the build, the tests and the programs need (Debian packages), then
# configures and builds the CMake presets named (default: "default"; the tests also
# build "fuzz", the fuzz targets with clang's libFuzzer).
#
#   scripts/setup.sh [PRESET...]
#   scripts/setup.sh --programs     the preset "default", but only the three programs, vnl
#                                   and site-sim, without the tests and benchmarks
#                                   (scripts/run.sh: what the demo runs)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake ninja-build pkg-config wget
          liblmdb-dev libfmt-dev libcli11-dev libtomlplusplus-dev libcpp-httplib-dev
          libgtest-dev libgmock-dev libbenchmark-dev
          clang libclang-rt-dev  # clang and its runtimes (libFuzzer, the sanitizers): the fuzz preset
          qt6-base-dev
          lmdb-utils  # mdb_stat, mdb_copy, mdb_dump: the stock tools that read the store files (docs/operating.md, "Backing up and restoring store files")
          gnucobol3)  # GnuCOBOL's indexed files: the ISAM peer that bench_records runs beside the record files
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${1:-}" = --programs ]; then
  cmake --preset default >/dev/null
  cmake --build --preset default --target MonitorValmeraQIR MonitorTornaviQIR QirNuvemSubir vnl site-sim
  exit 0
fi
for preset in "${@:-default}"; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
