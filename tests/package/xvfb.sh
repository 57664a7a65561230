# Sourced by the package checks: start_xvfb WORK starts an X server of our own
# on a display number it finds free, sets $display, and adds its pid to $pids.
start_xvfb() {
  local fifo="$1/xvfb-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$fifo" >"$1/xvfb.log" 2>&1 &
  pids+=($!)
  local number=""
  read -r -t 30 number <"$fifo" || true
  [ -n "$number" ] || { echo "FAIL: Xvfb did not start"; cat "$1/xvfb.log"; exit 1; }
  display=":$number"
}

# find_window TITLE [OLD_PID]: waits up to 60 s for a visible window of that
# title on $display, passing over those of OLD_PID (an ended process whose
# windows the server may list a little longer), and prints its id.
find_window() {
  local end=$((SECONDS + 60)) id
  while [ $SECONDS -lt $end ]; do
    for id in $(DISPLAY="$display" xdotool search --onlyvisible --name "$1" 2>/dev/null || true); do
      if [ -z "${2:-}" ] || [ "$(DISPLAY="$display" xdotool getwindowpid "$id" 2>/dev/null)" != "$2" ]; then
        echo "$id"
        return 0
      fi
    done
    sleep 0.5
  done
  return 1
}

# stop_pids: ends the processes in $pids and waits for those that are ours.
stop_pids() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
}
