#!/usr/bin/env bash
# Pictures of the windows for the manual, as PNG files in docs/, drawn by the desktop
# front end under Qt's offscreen platform (no display needed) and written by the
# programs' --pictures option, which takes one at each new scene on screen:
#   - edition A on the demo store of scripts/run.sh: at rest, the 08:00 catalogue import
#     and upload, the 08:10 sales export;
#   - the uploader on the store that the demo left: at rest, the register export (GERAR),
#     the upload (ENVIAR) to a maker's server that does not answer, and its console
#     window with the failed uploads' lines;
#   - edition B on a copy of that store, with goods entries and transfers to fetch: at
#     rest, the goods entries with the lock panel (`vnl lock` holds a product the entries
#     raise), the transfers; then, with no sender e-mail in the parameter record, the
#     transfers' message box.
#
#   scripts/pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null
export QT_QPA_PLATFORM=offscreen
docs=$PWD/docs
mkdir -p "$docs"
vnl=build/tools/vnl/vnl
at=2026-03-02T07:59:30  # the first check comes at 08:00:30

# Edition A on the demo store, with the site simulator: 08:00 and 08:10 checks.
scripts/run.sh --at "$at" --for 12m --front-end desktop --pictures "$docs" >/dev/null

# The uploader on the store that the demo left (its catalogue imported): at rest, the
# register export under way, then the upload, which finds no maker's server.
build/programs/QirNuvemSubir --settings build/demo/settings.toml --at "$at" --for 10s --front-end desktop \
  --pictures "$docs" --press GERAR --press ENVIAR >/dev/null

# Edition B on a copy of that store: a parameter record with the transfers' sender,
# series and invoice counter, two goods entries and two transfers to fetch.
work=$(mkdir -p build && mktemp -d build/pictures.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
root=$work/root
cp -r build/demo "$root"
rm -rf "$root/site" "$root/C/VornelInformatica/Logs"
files=$root/C/VornelInformatica/QIR/Arquivos
parameter() {  # the parameter record of company 265, with the sender e-mail $1
  "$vnl" create "$files/PARAMET.VNL" --layout PARAMET --replace >/dev/null
  printf '1%509s265%1034s%-60s%133s%-3s%s%6338s\n' '' '' "$1" '' '1' '000000100' '' | "$vnl" put "$files/PARAMET.VNL"
}
parameter loja@example.com
mkdir -p "$work/replies" "$work/posts"
cp scripts/demo/* "$work/replies/"  # the demo catalogue for the 08:00 imports
# ENTRADA: id (10), document (9), item (3), product (6), quantity (11); a transfer:
# 8 blanks, id (10), product (6), quantity (11), destination customer (6).
printf '\r\n\nENTRADA:%s\nENTRADA:%s\nFIM_FIM|' 00000000010123456780010001010000012,000 \
  00000000020123456780020001020000006,000 > "$work/replies/GET_ENTRADA.txt"
printf 'xx\n        %s\n        %s\nFIM_FIM|' 00000012340001010000002,000000001 00000012350001020000001,000000001 \
  > "$work/replies/GET_TRANSF.txt"
build/tools/site-sim/site-sim --port 0 --replies "$work/replies" --posts "$work/posts" > "$work/site.txt" &
pids+=($!)
for _ in $(seq 50); do grep -q listening "$work/site.txt" && break; sleep 0.1; done
printf 'root = "root"\ntornavi-host = "%s"\ncommand-timeout = 30\n' "$(sed -n 's/^listening on //p' "$work/site.txt")" \
  > "$work/settings.toml"

# The store system holds product 000101 for 3 seconds: the entries' lock panel shows
# while they wait to raise its stock.
"$vnl" lock "$files/PRODUTO.VNL" 000101 --seconds 3 > "$work/lock.txt" &
pids+=($!)
for _ in $(seq 50); do grep -q locked "$work/lock.txt" && break; sleep 0.1; done
build/programs/MonitorTornaviQIR --settings "$work/settings.toml" --at "$at" --for 1m --front-end desktop \
  --pictures "$docs" >/dev/null

# Without a sender e-mail the transfers give up with a message box, which waits for the
# operator: its picture taken, the program is stopped (SIGTERM closes the box).
parameter ""
build/programs/MonitorTornaviQIR --settings "$work/settings.toml" --at 2026-03-02T08:09:30 --for 1m \
  --front-end desktop --pictures "$work/box" >/dev/null &
monitor=$!
pids+=($monitor)
box=$work/box/MonitorTornaviQIR_05-TRANSFERENCIAS_mensagem.png
for _ in $(seq 100); do [ -e "$box" ] && break; sleep 0.1; done
kill -TERM "$monitor"
wait "$monitor" || true
cp "$box" "$docs/"
ls -1 "$docs"/*.png
