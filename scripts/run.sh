#!/usr/bin/env bash
# Sets everything up, builds, and runs the store monitor (edition A) on a demo root:
# build/demo stands for the PC's drives, with the store files that the build knows
# how to create and one outbox file waiting to be sent; the site simulator stands for
# the chain's site on loopback, with a small demo catalogue (scripts/demo). By default the monitor runs in virtual time from
# 07:59:00 today for 13 minutes (the 08:00 products, upload and general runs, the
# 08:10 sales run), which takes about a second; then the day's log file and what the
# site received are printed.
#
#   scripts/run.sh                     the demo above
#   scripts/run.sh --at 2026-03-02T12:29:00 --for 3m      other options for
#                                      MonitorValmeraQIR instead of the default --at/--for
#   scripts/run.sh --for 2h            real time (no --at: the real clock) for two hours
#   scripts/run.sh --real              real time until Ctrl+C (on a display: until the
#                                      window is closed or SAIR is pressed)
#   scripts/run.sh --front-end desktop edition A's window on the demo store, in real time
set -euo pipefail
cd "$(dirname "$0")/.."
# Output into a pipe whose reader may go (scripts/run.sh | head -3): the demo runs to its
# end all the same. Our output passes through a copier that, once the reader has gone,
# drops the rest instead of failing each line; it ignores Ctrl+C, which is the
# monitor's to answer (it closes its window and the demo goes on to print the log).
copier=""
if [ ! -t 1 ]; then
  exec > >(trap '' INT PIPE; cat 2>/dev/null || exec cat >/dev/null)
  copier=$!
fi
sim_pid=""
# At the end: the site simulator stopped, and every line of ours out before we go.
finish() {
  [ -z "$sim_pid" ] || kill "$sim_pid" 2>/dev/null || true
  if [ -n "$copier" ]; then exec >&-; wait "$copier" 2>/dev/null || true; fi
}
trap finish EXIT
# The packages and the build of what the demo runs (the programs, vnl, site-sim; not the
# tests and benchmarks), with the build's progress.
echo "== setting up and building the programs (scripts/setup.sh --programs)"
scripts/setup.sh --programs

demo=build/demo
files=$demo/C/VornelInformatica/QIR/Arquivos
rm -rf "$demo"
mkdir -p "$files" "$demo/C/VornelInformatica/Temp"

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

# One outbox file, as the sales export writes them, for the first upload to send.
outbox=$demo/C/VornelInformatica/Sincronizar
mkdir -p "$outbox"
printf 'L001=VENDAS|265|%s|000001|1.0000|&' "$(date +%Y%m%d)" > "$outbox/$(date +%Y%m%d)07000000.txt"

# The site on loopback, at a free port; the settings point edition A's server at it.
sim=build/tools/site-sim/site-sim
host=127.0.0.1
if [ -x "$sim" ]; then
  mkdir -p "$demo/site"
  # A small demo catalogue for the 08:00 general import (and the products imports).
  "$sim" --port 0 --posts "$demo/site" --replies scripts/demo > "$demo/site/listening.txt" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do grep -q listening "$demo/site/listening.txt" && break; sleep 0.1; done
  host=$(sed -n 's/^listening on //p' "$demo/site/listening.txt")
fi
cat > "$demo/settings.toml" <<TOML
root = "."
valmera-host = "$host"
command-timeout = 30
TOML

today=$(date +%F)
if [ $# -eq 0 ]; then
  set -- --at "${today}T07:59:00" --for 13m --front-end console
elif [ "$1" = "--real" ]; then
  shift
fi
echo "== MonitorValmeraQIR --settings $demo/settings.toml $*"
build/programs/MonitorValmeraQIR --settings "$demo/settings.toml" "$@"

echo "== the daily log"
cat "$demo"/C/VornelInformatica/Logs/LOGCRM_*.txt 2>/dev/null | iconv -f WINDOWS-1252 -t UTF-8 | sed 's/ *$//'
if [ "${1:-}" = --at ] && [ "${2:-}" = "${today}T07:59:00" ]; then
  cat <<'NOTE'
   (Why the 08:00 jobs run twice: a check comes when the progress bar reaches 60, one
   step a second; after it the bar starts again at 1, set forward to 15, 30 or 45 when
   the check ended past that second of its minute. The check at 08:00:00 so brings the
   next at 08:00:59, still minute 08:00, and the 08:00 rules match both, as they do in
   the system itself.)
NOTE
fi

if [ -n "$sim_pid" ]; then
  echo "== what the site received"
  cat "$demo/site/requests.log" 2>/dev/null || echo "(nothing)"
  for body in "$demo"/site/*.body; do
    if [ -e "$body" ]; then echo "   posted: $(basename "$body"), $(wc -c < "$body") bytes"; fi
  done
  if [ "${1:-}" = --at ] && [ "${2:-}" = "${today}T07:59:00" ]; then
    cat <<'NOTE'
   (The empty post is the 08:10 sales run's outbox file. The demo store holds no stock
   movements: the run's history pass writes its file all the same, without a line, as
   the system does, and the upload posts it as it stands.)
NOTE
  fi
  echo "== left in the outbox: $(ls "$outbox" | wc -l) file(s)"
fi

if [ -x "$vnl" ]; then
  echo "== what the store files hold after the imports (first 60 bytes of each record)"
  for name in PRODUTO CLIENTE FORNECE TABEMAR TABEGRU TABECLA TABECFO TABENCM; do
    [ -e "$files/$name.VNL" ] || continue
    "$vnl" dump "$files/$name.VNL" 2>/dev/null | cut -c1-60 | iconv -f WINDOWS-1252 -t UTF-8 | sed "s/^/$name  /"
  done
fi
