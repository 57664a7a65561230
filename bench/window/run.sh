#!/usr/bin/env bash
# The window benchmark: Corvidane's main window offscreen, a Download list of
# 10 000 waiting tasks while ten workers stream 1 MiB pictures from 127.0.0.1,
# and the list sorted by one and by three columns. Prints Markdown on stdout.
#
#   bench/window/run.sh                         8 s of downloads
#   BENCH_QUICK=1 bench/window/run.sh           2 s
#   WINDOW_BENCH_SECONDS=20 WINDOW_BENCH_TASKS=50000 bench/window/run.sh
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_ROOT="$(cd "$SCRIPT_DIR/../.." && pwd)"
BENCH="${CORVIDANE_WINDOW_BENCH:-$REPO_ROOT/build/bench/corvidane-window-bench}"

[[ -x "$BENCH" ]] || { echo "[bench] error: no window benchmark at $BENCH (run 'make build')" >&2; exit 1; }

# Its own runtime folder, so that no other run of the program meets this one.
runtime="$(mktemp -d)"
trap 'rm -rf "$runtime"' EXIT

echo "[bench] window benchmark" >&2
XDG_RUNTIME_DIR="$runtime" QT_QPA_PLATFORM=offscreen timeout 600 "$BENCH"
echo
echo "- Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
echo "- Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- Build: $(git -C "$REPO_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
