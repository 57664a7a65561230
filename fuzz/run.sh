#!/usr/bin/env bash
# Runs every fuzz target of a CORVIDANE_FUZZ build for FUZZ_SECONDS each, one
# after another, against a work copy of its corpus: the seeds are copied in,
# new inputs that reach new code are added there (fuzz/corpus/ stays as it
# is). A finding stops nothing else but fails the run; its reproducer is kept
# in the target's findings folder and named at the end.
#   fuzz/run.sh BUILD_FOLDER [SECONDS] [TARGET...]
set -uo pipefail
build="${1:?usage: fuzz/run.sh BUILD_FOLDER [SECONDS] [TARGET...]}"
seconds="${2:-60}"
shift $(( $# >= 2 ? 2 : 1 ))
source_dir="$(cd "$(dirname "$0")" && pwd)"
work="$build/fuzz-work"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/fuzz/*_fuzz; do [ -x "$program" ] && targets+=("$(basename "$program" _fuzz)"); done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/fuzz" >&2
  exit 1
fi

# Targets that go through files write them under TMPDIR. On a memory file
# system the profile writer's flush to disk costs nothing: fifty times the runs.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch="${TMPDIR:-/tmp}"

findings=()
for name in "${targets[@]}"; do
  program="$build/fuzz/${name}_fuzz"
  if [ ! -x "$program" ]; then
    findings+=("$name: no such fuzz target ($program)")
    continue
  fi
  corpus="$work/$name/corpus"
  found="$work/$name/findings"
  mkdir -p "$corpus" "$found"
  cp -n "$source_dir/corpus/$name"/* "$corpus"/ 2>/dev/null || true
  # Long enough to reach each target's caps. A picture decoder's input must
  # fill the buffers its header asks for, up to the limits (a 64 Mi-pixel JPEG
  # needs at least one bit for each of its blocks); a picture's answer must run
  # past the header's 64 KiB, and a body or trailer past its limit; a page
  # crosses the scanner's buffer in 32 KiB; a selection or a hand-off list
  # reaches its 100000 addresses, and a line past the longest address, only in
  # megabytes.
  case "$name" in
    preview_decode | wallpaper_decode | avif_decode) max_len=1048576 ;;
    download_answer) max_len=140000 ;;
    selection_scan | handoff_file | native_message) max_len=2097152 ;;
    log_companion) max_len=65536 ;;
    *) max_len=32768 ;;
  esac
  echo "== $name: $seconds s"
  # An input that takes over 10 s is a finding of its own (-timeout).
  if ! TMPDIR="$scratch" ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}" UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}" \
      "$program" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$found/" "$corpus" >"$work/$name/log" 2>&1; then
    grep -E 'ERROR: |check failed|SUMMARY: ' "$work/$name/log" | head -n 4
    echo "   the whole report: $work/$name/log"
    reproducer="$(ls -t "$found"/* 2>/dev/null | head -n 1)"
    findings+=("$name: ${reproducer:-no reproducer written; see $work/$name/log}")
  else
    grep -E '^(stat::number_of_executed_units|stat::new_units_added):' "$work/$name/log" | tr '\n' ' '
    echo
  fi
done

if [ ${#findings[@]} -gt 0 ]; then
  echo "Findings (replay one with: $build/fuzz/<name>_fuzz FILE):"
  printf '  %s\n' "${findings[@]}"
  exit 1
fi
echo "No findings."
