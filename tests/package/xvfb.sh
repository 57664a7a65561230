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
