#!/usr/bin/env bash
# The browser host against messages as large as it reads (64 MiB): a message
# of nothing but empty arrays, a selection of distinct pictures by the
# million, and one of the same picture by the million. Each case runs corvbar
# as a browser starts it, in a program directory of its own; the time and the
# peak memory of the host are measured. Prints Markdown on stdout.
#
#   bench/host/run.sh
#   CORVBAR=/path/to/corvbar bench/host/run.sh
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_ROOT="$(cd "$SCRIPT_DIR/../.." && pwd)"
CORVBAR="${CORVBAR:-$REPO_ROOT/build/bin/corvbar}"
[[ -x "$CORVBAR" ]] || { echo "[bench] error: no corvbar at $CORVBAR (run 'make build')" >&2; exit 1; }

# A program directory, home and runtime folder of its own: nothing reaches a
# running Corvidane, and no Corvidane lies beside this copy of the host.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program" "$work/runtime"
chmod 700 "$work/runtime"
cp "$CORVBAR" "$work/program/corvbar"

echo "[bench] browser host" >&2
# The messages are written first, so that the measuring process stays small.
WORK="$work" python3 - <<'PY'
import json, os, struct

work = os.environ["WORK"]
limit = 64 * 1024 * 1024

def write(name, text):
    data = text.encode()
    assert len(data) <= limit
    with open(os.path.join(work, name), "wb") as out:
        out.write(struct.pack("=I", len(data)) + data)

def selection(make):
    # As many img tags as fit a message with its other members.
    parts, size, i = [], 0, 0
    while True:
        tag = make(i)
        if size + len(tag) + tag.count('"') > limit - 1024:
            break
        parts.append(tag)
        size += len(tag) + tag.count('"')
        i += 1
    return json.dumps({"command": "grab", "kind": "pictures", "html": "".join(parts),
                       "hostname": "h.example", "pathname": "/", "page": "http://h.example/"}), i

write("1 64 MiB of empty arrays", "[" + "[]," * (limit // 3 - 2) + "[]]")
message, n = selection(lambda i: '<img src="%d.jpg">' % i)
write("2 %d distinct pictures" % n, message)
message, n = selection(lambda i: '<img src="same.jpg">')
write("3 %d times the same picture" % n, message)
PY

WORK="$work" python3 - <<'PY'
import json, os, subprocess, time

work = os.environ["WORK"]
env = dict(os.environ, HOME=work, XDG_RUNTIME_DIR=work + "/runtime")
env.pop("XDG_CONFIG_HOME", None)
print("| Message | Bytes | Reply | Time (s) | Peak memory (MiB) |")
print("|---|---:|---|---:|---:|")
for name in sorted(n for n in os.listdir(work) if n[0].isdigit()):
    path = os.path.join(work, name)
    start = time.monotonic()
    with open(path, "rb") as message:
        host = subprocess.Popen([work + "/program/corvbar", "chrome-extension://bench/"], stdin=message,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        out = host.stdout.read()
        # This child's own peak, whatever the others' were.
        _, _, usage = os.wait4(host.pid, 0)
        host.returncode = 0
    seconds = time.monotonic() - start
    peak = usage.ru_maxrss
    reply = json.loads(out[4:].decode()) if len(out) > 4 else {}
    for entry in os.listdir(work + "/program"):
        if entry != "corvbar":
            os.remove(os.path.join(work, "program", entry))
    print("| %s | %d | %s | %.2f | %.0f |" % (name[2:], os.path.getsize(path), reply.get("result", "none"),
                                              seconds, peak / 1024))
PY
echo
echo "- Machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
echo "- Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- Build: $(git -C "$REPO_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
