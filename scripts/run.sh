#!/usr/bin/env bash
# Sets everything up, builds, and runs the store monitor (edition A) on a demo root:
# build/demo stands for the PC's drives, with the store files that the build knows
# how to create. By default the monitor runs in virtual time from 07:59:00 today for
# 13 minutes (the 08:00 products and general runs, the 08:10 sales run), which takes
# well under a second, and the day's log file is printed.
#
#   scripts/run.sh                     the demo above
#   scripts/run.sh --for 2h            other options for MonitorValmeraQIR instead of
#   scripts/run.sh --at 2026-03-02T12:29:00 --for 3m      the default --at/--for
#   scripts/run.sh --real              real time until Ctrl+C
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

demo=build/demo
files=$demo/C/VornelInformatica/QIR/Arquivos
rm -rf "$demo"
mkdir -p "$files"

# The store files, empty, with their layouts (those that this build has).
vnl=build/tools/vnl/vnl
if [ -x "$vnl" ]; then
  for name in PARAMET USUARIO PRODUTO CLIENTE FORNECE HISTMOV MOVIMEN MOVITEM NOTAFIS NOTAITE AUTOCOM AUTOITE \
              TABEMAR TABEGRU TABECLA TABECCU TABERAM TABEZON TABECFO TABENCM; do
    "$vnl" create --layout "$name" "$files/$name.VNL" >/dev/null 2>&1 || true
  done
  # The parameter record: key "1", company code "265" in bytes 511 to 513.
  if [ -e "$files/PARAMET.VNL" ]; then
    printf '1%509s265%7577s\n' '' '' | "$vnl" put "$files/PARAMET.VNL" >/dev/null 2>&1 || true
  fi
  echo "store files: $(cd "$files" && ls *.VNL 2>/dev/null | tr '\n' ' ')"
fi

today=$(date +%F)
if [ $# -eq 0 ]; then
  set -- --at "${today}T07:59:00" --for 13m
elif [ "$1" = "--real" ]; then
  shift
fi
echo "== MonitorValmeraQIR --root $demo $*"
build/programs/MonitorValmeraQIR --root "$demo" "$@"

echo "== the daily log"
cat "$demo"/C/VornelInformatica/Logs/LOGCRM_*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 | sed 's/ *$//'
