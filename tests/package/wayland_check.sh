#!/usr/bin/env bash
# The window under a real Wayland compositor: Weston's headless backend with
# Qt's Wayland platform. Runs the window's own tests there (main window,
# dialogs, drop window, preview, picture commands), then checks the program's
# choice of window system in a Wayland session that also has X (XWayland,
# here Xvfb beside Weston): it must take X, where the drop window can place
# itself and stay on top.
#
# Weston's headless backend has no seat (no keyboard, no pointer), so what
# needs one is left out, listed below with what else differs on Wayland; README
# says what that means for the user.
#   tests/package/wayland_check.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/package/xvfb.sh
build="$(cd "${1:-build}" && pwd)"

# Left out: tests that need a seat (keyboard focus and typing; a clipboard
# selection, which Wayland takes only with the serial of an input event; a
# pointer resting on a menu's item), a
# minimize request answered by the compositor (Weston never reports one), and
# a paint expected at once (on Wayland it waits for the compositor's next frame).
left_out='JobListTest.CopyCommandsPutTheCellOnTheClipboardWithTheWaitCursor'
left_out+=':NewDownloadDlgTest.KeywordEditsAreWrittenToTheFiles:NumberEditTest.OnlyDigitsGetIn'
left_out+=':OptionsDlgTest.EnterAndEscapeStopAtThePages'
left_out+=':DropWndTest.WithTheSettingOnTheDialogOpensFilledInOnceTheDropIsAnswered'
left_out+=':JobListTest.AChangedCellIsRepaintedWhereItShows'
left_out+=':MainFrameTest.TheCountStaysUnderAMenuHover'
window_tests=(main_frame_test drop_wnd_test select_url_dlg_test img_view_test job_list_test picture_commands_test
              new_download_dlg_test options_dlg_test about_dlg_test tree_view_test corvidane_app_test)

work="$(mktemp -d)"
chmod 700 "$work"
pids=()
cleanup() {
  stop_pids
  rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work"
weston --backend=headless-backend.so --socket=wayland-corvidane --idle-time=0 --no-config >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -S "$work/wayland-corvidane" ] && break; sleep 0.1; done
[ -S "$work/wayland-corvidane" ] || { echo "FAIL: weston did not start"; cat "$work/weston.log"; exit 1; }

passed=0
failed=0
for test in "${window_tests[@]}"; do
  # Qt's input method for Wayland reaches for a seat that the headless backend lacks.
  if env -u DISPLAY WAYLAND_DISPLAY=wayland-corvidane QT_QPA_PLATFORM=wayland QT_IM_MODULE=none \
      timeout 300 "$build/tests/$test" --gtest_filter="-$left_out" >"$work/$test.log" 2>&1; then
    passed=$((passed + 1))
  else
    echo "FAIL: $test under Wayland"
    tail -30 "$work/$test.log"
    failed=$((failed + 1))
  fi
done

# A Wayland session with X beside it: the program takes X on its own.
start_xvfb "$work"
program="$work/program"
mkdir -p "$program"
cp "$build/bin/Corvidane" "$program/"
env -u QT_QPA_PLATFORM HOME="$work" DISPLAY="$display" WAYLAND_DISPLAY=wayland-corvidane "$program/Corvidane" \
  >"$work/corvidane.log" 2>&1 &
pids+=($!)
if find_window '^Corvidane - Seek and Grab Pictures in Internet$' >/dev/null; then
  passed=$((passed + 1))
else
  echo "FAIL: in a Wayland session with X the window did not come up on X"
  cat "$work/corvidane.log"
  failed=$((failed + 1))
fi

echo "wayland: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
