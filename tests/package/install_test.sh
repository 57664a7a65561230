#!/usr/bin/env bash
# The Debian package as a user meets it, on this machine (Debian 12, as root,
# no desktop): checks the package, installs it with dpkg, runs the installed
# programs for a fresh user home against a web server on 127.0.0.1, starts the
# window under Xvfb, then removes and purges the package and checks that
# nothing of it is left.
#   tests/package/install_test.sh [BUILD_DIR]
# Needs: scripts/install-deps.sh --package-checks, and `make package` done.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tests/package/xvfb.sh
build="${1:-build}"
mapfile -t debs < <(ls "$build"/corvidane_*_*.deb 2>/dev/null)
[ ${#debs[@]} -eq 1 ] || { echo "FAIL: expected one package in $build/ (run make package)"; exit 1; }
deb="${debs[0]}"
[ "$(id -u)" -eq 0 ] || { echo "FAIL: installs the package: run as root"; exit 1; }
if dpkg-query -W -f='${Status}' corvidane 2>/dev/null | grep -q 'ok installed'; then
  echo "FAIL: corvidane is already installed here; this test installs and removes its own copy"
  exit 1
fi

passed=0
failed=0
check() {  # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAIL: $what"
    failed=$((failed + 1))
  fi
}

work="$(mktemp -d)"
pids=()
cleanup() {
  stop_pids
  # A failed run must not leave the package on the machine.
  dpkg-query -W corvidane >/dev/null 2>&1 && dpkg --purge corvidane >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

# The package's own checks.
check "lintian reports errors or warnings" lintian --fail-on error,warning "$deb"
dpkg-deb -x "$deb" "$work/unpacked"
check "desktop-file-validate" desktop-file-validate "$work/unpacked/usr/share/applications/org.corvidane.Corvidane.desktop"
check "appstreamcli validate" appstreamcli validate --no-net \
  "$work/unpacked/usr/share/metainfo/org.corvidane.Corvidane.metainfo.xml"

dpkg -i "$deb" >/dev/null
dpkg -L corvidane | sort >"$work/files"
for f in /usr/bin/corvidane /usr/bin/corvidane-cli /usr/bin/corvbar; do check "$f is installed" test -x "$f"; done
for dir in /etc/chromium /etc/opt/chrome /usr/lib/mozilla; do
  check "the host manifest in $dir names /usr/bin/corvbar" \
    grep -q '"path": "/usr/bin/corvbar"' "$dir/native-messaging-hosts/org.corvidane.corvbar.json"
done
check "man corvidane-cli" sh -c 'MANPAGER=cat man -l /usr/share/man/man1/corvidane-cli.1.gz >/dev/null 2>&1'

# One version everywhere: the one project() sets in CMakeLists.txt.
version="$(sed -n 's/^project(Corvidane VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)"
check "CMakeLists.txt names a version ($version)" test -n "$version"
check "the package is version $version" test "$(dpkg-deb -f "$deb" Version)" = "$version"
check "the metainfo's release is $version" \
  grep -q "<release version=\"$version\"" /usr/share/metainfo/org.corvidane.Corvidane.metainfo.xml
for page in corvidane corvidane-cli corvbar; do
  check "man $page says Corvidane $version" sh -c "zcat /usr/share/man/man1/$page.1.gz | head -1 | grep -q '\"Corvidane $version\"'"
done
for program in corvidane corvidane-cli corvbar; do
  answer="$(env -i HOME="$work" PATH=/usr/bin:/bin "/usr/bin/$program" --version 2>&1 || true)"
  check "$program --version says $version: $answer" test "${answer##* }" = "$version"
done
check "the manual tells its version" grep -q "version $version" /usr/share/doc/corvidane/Corvidane.html

# Free software: the licence named in the copyright file and the metainfo.
check "the copyright file names GPL-3+" grep -q '^License: GPL-3+$' /usr/share/doc/corvidane/copyright
check "... and the system's copy of its text" grep -q '/usr/share/common-licenses/GPL-3' /usr/share/doc/corvidane/copyright
check "the metainfo names GPL-3.0-or-later" \
  grep -q '<project_license>GPL-3.0-or-later</project_license>' /usr/share/metainfo/org.corvidane.Corvidane.metainfo.xml

# The installed manual speaks of the installed copy, and the pages that stand for a web site are there.
manual=/usr/share/doc/corvidane/Corvidane.html
check "the installed manual names no build/ path" sh -c "! grep -n 'build/' $manual"
check "... and loads the extension from /usr/share/corvidane/extension" grep -q '/usr/share/corvidane/extension' "$manual"
check "... and has its About Corvidane section" grep -q 'id="about"' "$manual"
home_page="$(sed -n 's/^export const HOME_PAGE = "\(.*\)";$/\1/p' /usr/share/corvidane/extension/config.js)"
check "the extension's home page is the installed manual's About ($home_page)" \
  test "$home_page" = "file://$manual#about"

# A web server on 127.0.0.1 with one page and its two pictures.
mkdir -p "$work/site"
printf '<html><body><img src="one.jpg"><img src="two.jpg"></body></html>' >"$work/site/gallery.html"
printf '\xff\xd8\xff\xe0picture one\xff\xd9' >"$work/site/one.jpg"
printf '\xff\xd8\xff\xe0picture two\xff\xd9' >"$work/site/two.jpg"
python3 -m http.server 0 --bind 127.0.0.1 --directory "$work/site" >"$work/server.log" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 100); do
  port="$(sed -n 's/.*port \([0-9]*\).*/\1/p' "$work/server.log" | head -1)"
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "FAIL: the web server did not start"; cat "$work/server.log"; exit 1; }

# The installed programs for a fresh user: nothing but a home folder.
as_user() {  # as_user HOME COMMAND...
  local home="$1"
  shift
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/run" "$@"
}
new_home() {
  local home="$work/$1"
  mkdir -p "$home/run"
  chmod 700 "$home/run"
  echo "$home"
}
today="$(date +%Y-%m-%d)"
# The engine gives each picture its own name, NAME_<id>.jpg.
picture_in() {  # picture_in FOLDER NAME...
  local dir="$1" name
  shift
  for name in "$@"; do compgen -G "$dir/${name}_*.jpg" >/dev/null || return 1; done
}

# A home without user folders: the pictures go to ~/Pictures/Corvidane.
home="$(new_home plain)"
data="$home/.local/share/corvidane"
check "corvidane-cli grabs the page" as_user "$home" /usr/bin/corvidane-cli "http://127.0.0.1:$port/gallery.html"
check "the pictures land in ~/Pictures/Corvidane" picture_in "$home/Pictures/Corvidane" one two
check "Log/ lies in the data folder" test -s "$data/Log/$today.sog"
check "the data folder is private (0700)" test "$(stat -c %a "$data")" = 700
check "Conf.ini is not written beside the program" test ! -e /usr/bin/Log -a ! -e /usr/bin/Conf.ini
check "--program-dir still decides" as_user "$home" /usr/bin/corvidane-cli --program-dir "$home/portable" \
  "http://127.0.0.1:$port/one.jpg"
check "... with its pictures there" picture_in "$home/portable" one
check "... and Log/" test -s "$home/portable/Log/$today.sog"

# The manual of an installed copy, as the browser button opens it after `corvbar --register`.
check "corvbar --register" as_user "$home" /usr/bin/corvbar --register >/dev/null
reply="$(printf '\x13\x00\x00\x00{"command":"start"}' |
  as_user "$home" /usr/bin/corvbar chrome-extension://dhocghhkbgedpdekbakomgonlobkemph/ | tail -c +5)"
check "the manual is the installed one: $reply" \
  test "$reply" = '{"manual":"file:///usr/share/doc/corvidane/Corvidane.html#browser","result":"ok"}'
check "the show flag lies in the data folder" grep -q ShowIEPlugin "$data/Conf.ini"

# Another user, with a copy of the program in a folder they cannot write (and
# no installed tree around it): that alone makes it keep its files in their data folder.
home="$(new_home other)"
mkdir -p "$work/readonly"
cp /usr/bin/corvidane-cli "$work/readonly/"
chmod 755 "$work" "$work/readonly"
chown -R nobody "$home"
check "a copy in a read-only folder grabs a picture for another user" \
  setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env -i HOME="$home" PATH=/usr/bin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR="$home/run" \
  "$work/readonly/corvidane-cli" "http://127.0.0.1:$port/one.jpg"
check "... into their pictures folder" picture_in "$home/Pictures/Corvidane" one
check "... with Log/ in their data folder" test -s "$home/.local/share/corvidane/Log/$today.sog"
check "... and nothing beside the copy" test ! -e "$work/readonly/Log"

# A home with user folders (xdg-user-dirs): the pictures folder it names.
home="$(new_home named)"
mkdir -p "$home/.config" "$home/Bilder"
echo 'XDG_PICTURES_DIR="$HOME/Bilder"' >"$home/.config/user-dirs.dirs"
check "corvidane-cli grabs a picture" as_user "$home" /usr/bin/corvidane-cli "http://127.0.0.1:$port/one.jpg"
check "the picture lands in xdg-user-dir PICTURES + /Corvidane" picture_in "$home/Bilder/Corvidane" one

# The window under Xvfb, and the browser bridge handing it a selection.
home="$(new_home window)"
data="$home/.local/share/corvidane"
start_xvfb "$work"
x_user() { as_user "$home" DISPLAY="$display" "$@"; }
x_user /usr/bin/corvidane >"${WINDOW_LOG:-/dev/null}" 2>&1 &
pids+=($!)
main="$(find_window '^Corvidane - Seek and Grab Pictures in Internet$' || true)"
check "the window appears" test -n "$main"
# The program's own process, from its window: $! is the shell that runs x_user, and ending that
# would leave the program running.
window_pid="$(DISPLAY="$display" xdotool getwindowpid "$main" 2>/dev/null || true)"
check "... with its process ($window_pid)" test -n "$window_pid"
drop="$(find_window '^URL$' || true)"
check "the drop window appears" test -n "$drop"
check "... 200 pixels left of the right edge, 100 below the top" \
  sh -c "DISPLAY=$display xdotool getwindowgeometry $drop | grep -q 'Position: 1080,100 '"
path="$(echo '<img src="/one.jpg"><img src="/two.jpg">' |
  x_user /usr/bin/corvbar --grab pictures --hostname "127.0.0.1:$port" --pathname /gallery.html || true)"
check "corvbar writes its hand-off file into the data folder ($path)" test "${path#"$data"/}" != "$path"
check "the running window shows it in the Select URL dialog" find_window '^Select URL$' >/dev/null
check "... and has read and deleted the file from that same folder" test ! -e "$path"
check "the window ran until it was ended" kill "$window_pid"
ended() {  # ended PID: waits up to 30 s for the process to go (not our child: no wait)
  local end=$((SECONDS + 30))
  while kill -0 "$1" 2>/dev/null; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}
check "... and it ended" ended "$window_pid"

# Nothing runs now: corvbar starts /usr/bin/corvidane with the file.
path="$(echo '<a href="/gallery.html">page</a>' |
  x_user /usr/bin/corvbar --grab links --hostname "127.0.0.1:$port" --pathname / || true)"
dialog="$(find_window '^Select URL$' "$window_pid" || true)"
check "corvbar starts the installed window" test -n "$dialog"
# The dialog's own process, not the ended window's (the server may still list its windows).
started="$(DISPLAY="$display" xdotool getwindowpid "$dialog" 2>/dev/null || true)"
check "... a new one ($started)" test -n "$started" -a "$started" != "$window_pid"
check "... which is /usr/bin/corvidane" test "$(readlink "/proc/$started/exe")" = /usr/bin/corvidane
if [ -n "$started" ] && [ "$started" != "$window_pid" ]; then
  pids+=("$started")
  kill "$started" 2>/dev/null || true
fi

# Removal: dpkg -r keeps only the administrator's files under /etc (conffiles), purge takes those too.
dpkg -r corvidane >/dev/null
left="$(while read -r f; do [ -f "$f" ] && echo "$f"; done <"$work/files" || true)"
conffiles="$(dpkg-deb -I "$deb" conffiles)"
check "dpkg -r leaves only the conffiles: $left" test "$left" = "$conffiles"
dpkg --purge corvidane >/dev/null
left="$(while read -r f; do [ -e "$f" ] && [ ! -d "$f" ] && echo "$f"; done <"$work/files" || true)"
check "dpkg --purge leaves no file: $left" test -z "$left"
for dir in /usr/share/corvidane /usr/share/doc/corvidane /etc/chromium/native-messaging-hosts \
  /etc/opt/chrome /usr/lib/mozilla/native-messaging-hosts; do
  check "no folder $dir is left behind" test ! -e "$dir" -o -n "$(find "$dir" -mindepth 1 -print -quit 2>/dev/null)"
done

echo "package: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
