#!/usr/bin/env bash
# Corvidane benchmark: corvidane-cli against curl, aria2c and wget on galleries
# served by a private nginx on 127.0.0.1, the small pictures also over TLS and,
# plain and TLS, through a relay that adds a round trip as a real link does,
# plus the page scanner on a very large page and the index of pictures already
# downloaded over a history of a million successes. Prints a Markdown report on
# stdout; progress goes to stderr.
#
#   bench/run.sh                 full run (3 rounds)
#   BENCH_ROUNDS=5 bench/run.sh  more rounds
#   BENCH_QUICK=1 bench/run.sh   smaller data, one round (smoke run)
#   CORVIDANE_CLI=/path/to/corvidane-cli bench/run.sh
#   BENCH_UNFILTERED=0           skip the unfiltered scan (each picture a 404)
#   BENCH_CASES="gallery"        only these of: gallery big gallery-tls gallery-rtt
#                                gallery-tls-rtt scan index
#   BENCH_RTT_MS=20              the round trip the relay adds for the -rtt cases
#   BENCH_TOOLS="corvidane-cli curl"  only these tools where a case has them
#   BENCH_TMPDIR=/dev/shm        where the data and the output folders go
#
# Nothing leaves the machine: nginx and the relay (bench/latency_relay.cpp,
# built here) listen on 127.0.0.1 only and every address given to a tool
# points there.
set -euo pipefail

SCRIPT_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
REPO_ROOT="$(cd "$SCRIPT_DIR/.." && pwd)"
CLI="${CORVIDANE_CLI:-$REPO_ROOT/build/bin/corvidane-cli}"

QUICK="${BENCH_QUICK:-0}"
if [[ "$QUICK" == 1 ]]; then
  ROUNDS="${BENCH_ROUNDS:-1}"
  GALLERY_COUNT=200         # 20 KiB pictures
  BIG_COUNT=20              # 1 MiB pictures
  SCAN_TAGS=20000           # img tags of the large page
  SCAN_MIB=5                # its size
  UNFILTERED_LIMIT=60
  INDEX_RECORDS=100000      # success records in the logs
else
  ROUNDS="${BENCH_ROUNDS:-3}"
  GALLERY_COUNT=2000
  BIG_COUNT=200
  SCAN_TAGS=200000
  SCAN_MIB=50
  UNFILTERED_LIMIT=300
  INDEX_RECORDS=1000000
fi
UNFILTERED="${BENCH_UNFILTERED:-1}"
RTT_MS="${BENCH_RTT_MS:-20}"
read -r -a CASES <<<"${BENCH_CASES:-gallery big gallery-tls gallery-rtt gallery-tls-rtt scan index}"
read -r -a TOOLS <<<"${BENCH_TOOLS:-corvidane-cli curl aria2c wget}"
# No single measured command may run longer than this.
readonly RUN_LIMIT=600

# The machine may be shared: its load is noted before and after the run.
LOAD_START="$(cut -d' ' -f1-3 /proc/loadavg)"

log() { printf '[bench] %s\n' "$*" >&2; }
die() { printf '[bench] error: %s\n' "$*" >&2; exit 1; }

[[ "$ROUNDS" =~ ^[1-9][0-9]?$ ]] || die "BENCH_ROUNDS must be a number from 1 to 99"
[[ "$RTT_MS" =~ ^[0-9]{1,4}$ ]] || die "BENCH_RTT_MS must be a number of milliseconds"
for c in "${CASES[@]}"; do
  [[ " gallery big gallery-tls gallery-rtt gallery-tls-rtt scan index " == *" $c "* ]] || die "unknown case in BENCH_CASES: $c"
done
for t in "${TOOLS[@]}"; do
  [[ " corvidane-cli curl aria2c wget " == *" $t "* ]] || die "unknown tool in BENCH_TOOLS: $t"
done
# selected NAME LIST...: whether NAME is one of LIST.
selected() {
  local name="$1" item
  shift
  for item in "$@"; do [[ "$item" == "$name" ]] && return 0; done
  return 1
}
[[ -x "$CLI" ]] || die "no corvidane-cli at $CLI (run 'make build', or set CORVIDANE_CLI)"
CLI="$(cd "$(dirname "$CLI")" && pwd)/$(basename "$CLI")"

# ---------------------------------------------------------------- tools

install_tools() {
  local missing=()
  command -v nginx >/dev/null 2>&1 || [[ -x /usr/sbin/nginx ]] || missing+=(nginx)
  command -v curl >/dev/null 2>&1 || missing+=(curl)
  command -v wget >/dev/null 2>&1 || missing+=(wget)
  command -v aria2c >/dev/null 2>&1 || missing+=(aria2)
  [[ -x /usr/bin/time ]] || missing+=(time)
  command -v timeout >/dev/null 2>&1 || missing+=(coreutils)
  command -v openssl >/dev/null 2>&1 || missing+=(openssl)
  command -v c++ >/dev/null 2>&1 || missing+=(g++)
  ((${#missing[@]} == 0)) && return 0
  local sudo=()
  if [[ "$(id -u)" -ne 0 ]]; then
    command -v sudo >/dev/null 2>&1 || die "need root or sudo to install: ${missing[*]}"
    sudo=(sudo)
  fi
  log "installing ${missing[*]}"
  "${sudo[@]}" apt-get update -qq >&2
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
}
install_tools
NGINX="$(command -v nginx 2>/dev/null || echo /usr/sbin/nginx)"

# ---------------------------------------------------------------- work folder and clean-up

WORK="$(mktemp -d "${BENCH_TMPDIR:-${TMPDIR:-/tmp}}/corvidane-bench.XXXXXX")"
NGINX_PID=""
RELAY_PIDS=()

# Running and not yet a zombie (an ended child stays one until waited for).
alive() { [[ -r "/proc/$1/stat" && "$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null)" != Z ]]; }

cleanup() {
  trap - EXIT INT TERM
  local relay
  for relay in "${RELAY_PIDS[@]}"; do
    kill "$relay" 2>/dev/null || true
    wait "$relay" 2>/dev/null || true
  done
  if [[ -n "$NGINX_PID" ]]; then
    local workers
    workers="$(cat "/proc/$NGINX_PID/task/$NGINX_PID/children" 2>/dev/null || true)"
    kill -QUIT "$NGINX_PID" 2>/dev/null || true
    for _ in $(seq 50); do alive "$NGINX_PID" || break; sleep 0.1; done
    # shellcheck disable=SC2086 # the worker ids, one word each
    alive "$NGINX_PID" && kill -KILL "$NGINX_PID" $workers 2>/dev/null
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  [[ -n "${WORK:-}" && -d "$WORK" ]] && rm -rf -- "$WORK"
}
trap cleanup EXIT
trap 'log "interrupted"; cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM

mkdir -p "$WORK/www" "$WORK/nginx/tmp" "$WORK/out" "$WORK/tls"

# ---------------------------------------------------------------- TLS

# A private authority and a certificate for 127.0.0.1 it signs, made for this
# run only. corvidane-cli trusts the authority through OpenSSL's SSL_CERT_FILE,
# curl (whose command does not read that variable) through CURL_CA_BUNDLE.
make_tls() {
  local d="$WORK/tls" curve=(-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes)
  openssl req -x509 "${curve[@]}" -days 2 -subj "/CN=Corvidane bench authority" -keyout "$d/ca.key" \
    -out "$d/ca.pem" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" 2>/dev/null
  openssl req "${curve[@]}" -subj "/CN=127.0.0.1" -keyout "$d/server.key" -out "$d/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$d/server.ext"
  openssl x509 -req -in "$d/server.csr" -CA "$d/ca.pem" -CAkey "$d/ca.key" -CAcreateserial -days 2 \
    -extfile "$d/server.ext" -out "$d/server.pem" 2>/dev/null
}
make_tls || die "could not make the TLS certificates"
export SSL_CERT_FILE="$WORK/tls/ca.pem" CURL_CA_BUNDLE="$WORK/tls/ca.pem"

# ---------------------------------------------------------------- nginx on 127.0.0.1

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

write_nginx_conf() {
  local port="$1" tls_port="$2" user_line=""
  # A master started as root would hand its workers to "nobody", who cannot
  # read the private work folder.
  [[ "$(id -u)" -eq 0 ]] && user_line="user root;"
  cat >"$WORK/nginx/nginx.conf" <<EOF
$user_line
worker_processes 1;
daemon off;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  tcp_nodelay on;
  keepalive_timeout 65;
  keepalive_requests 100000;
  types { text/html html; image/jpeg jpg; }
  default_type application/octet-stream;
  client_body_temp_path $WORK/nginx/tmp/body;
  proxy_temp_path $WORK/nginx/tmp/proxy;
  fastcgi_temp_path $WORK/nginx/tmp/fastcgi;
  uwsgi_temp_path $WORK/nginx/tmp/uwsgi;
  scgi_temp_path $WORK/nginx/tmp/scgi;
  server {
    listen 127.0.0.1:$port;
    root $WORK/www;
  }
  server {
    listen 127.0.0.1:$tls_port ssl;
    ssl_certificate $WORK/tls/server.pem;
    ssl_certificate_key $WORK/tls/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    ssl_session_cache shared:TLS:4m;
    root $WORK/www;
  }
}
EOF
}

start_nginx() {
  local attempt port
  for attempt in $(seq 20); do
    port=$((20000 + (RANDOM % 40000)))
    { port_in_use "$port" || port_in_use $((port + 1)); } && continue
    write_nginx_conf "$port" $((port + 1))
    "$NGINX" -p "$WORK/nginx" -e "$WORK/nginx/error.log" -c "$WORK/nginx/nginx.conf" &
    NGINX_PID=$!
    for _ in $(seq 50); do
      alive "$NGINX_PID" || break
      if curl -fsS -o /dev/null "http://127.0.0.1:$port/ready.txt" 2>/dev/null; then
        PORT="$port"
        TLS_PORT=$((port + 1))
        return 0
      fi
      sleep 0.1
    done
    kill -QUIT "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=""
    log "nginx did not start on port $port (attempt $attempt)"
  done
  cat "$WORK/nginx/error.log" >&2 || true
  die "could not start nginx"
}

echo ok >"$WORK/www/ready.txt"
start_nginx
BASE="http://127.0.0.1:$PORT"
TLS_BASE="https://127.0.0.1:$TLS_PORT"
log "nginx on $BASE and $TLS_BASE (pid $NGINX_PID), work folder $WORK"

# ---------------------------------------------------------------- data

# make_gallery NAME COUNT KIB: NAME.html with COUNT img tags of distinct KIB KiB
# pictures under NAME/, and NAME.list with their addresses.
make_gallery() {
  local name="$1" count="$2" kib="$3"
  mkdir -p "$WORK/www/$name"
  # One process cuts p00001.jpg, p00002.jpg ... out of a random stream.
  head -c $((count * kib * 1024)) /dev/urandom |
    split -b $((kib * 1024)) -a 5 -d --numeric-suffixes=1 --additional-suffix=.jpg - "$WORK/www/$name/p"
  awk -v n="$count" -v name="$name" -v base="$BASE" -v list="$WORK/$name.list" 'BEGIN {
    print "<html><head><title>" name "</title></head><body>"
    for (i = 1; i <= n; i++) {
      f = sprintf("%s/p%05d.jpg", name, i)
      printf "<div class=\"item\"><a href=\"%s\"><img src=\"%s\" alt=\"picture %d\" width=\"200\" height=\"150\"></a></div>\n", f, f, i
      print base "/" f > list
    }
    print "</body></html>"
  }' >"$WORK/www/$name.html"
}

# The large page: TAGS img tags pointing under notserved/ (nothing is there),
# padded with text to about MIB MiB.
make_scan_page() {
  local file="$1" tags="$2" mib="$3"
  awk -v n="$tags" -v bytes=$((mib * 1024 * 1024)) 'BEGIN {
    head = "<html><head><title>large</title></head><body>\n"
    printf "%s", head
    line = sprintf("<p>item %06d</p><img src=\"notserved/p%06d.jpg\" alt=\"x\">", 0, 0)
    pad = int((bytes - length(head)) / n) - length(line) - 1
    if (pad < 0) pad = 0
    filler = ""
    words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
    while (length(filler) < pad) filler = filler words
    filler = substr(filler, 1, pad)
    for (i = 1; i <= n; i++)
      printf "<p>item %06d</p><img src=\"notserved/p%06d.jpg\" alt=\"x\">%s\n", i, i, filler
    print "</body></html>"
  }' >"$file"
}

log "making data: $GALLERY_COUNT x 20 KiB, $BIG_COUNT x 1 MiB, $SCAN_MIB MiB page with $SCAN_TAGS img tags (as the cases need)"
# The gallery is always made: the TLS case serves its files and the checks below fetch one.
make_gallery gallery "$GALLERY_COUNT" 20
selected big "${CASES[@]}" && make_gallery big "$BIG_COUNT" 1024
if selected scan "${CASES[@]}"; then
  make_scan_page "$WORK/www/scan.html" "$SCAN_TAGS" "$SCAN_MIB"
  # A tenth of the large page, to show whether the scanner's memory follows the page size.
  make_scan_page "$WORK/www/scan-small.html" $((SCAN_TAGS / 10)) $(((SCAN_MIB + 9) / 10))
fi

for page in gallery big; do
  [[ -f "$WORK/www/$page.html" ]] || continue
  curl -fsS -o /dev/null "$BASE/$page.html" || die "nginx does not serve $page.html"
done
curl -fsS -o /dev/null "$BASE/gallery/p00001.jpg" || die "nginx does not serve the pictures"
curl -fsS -o /dev/null "$TLS_BASE/gallery/p00001.jpg" || die "nginx does not serve the pictures over TLS"
# The same gallery over TLS: its page names the pictures relative to itself.
sed "s#^$BASE/#$TLS_BASE/#" "$WORK/gallery.list" >"$WORK/gallery-tls.list"

# ---------------------------------------------------------------- latency relay

# start_relay TARGET_PORT: a relay to nginx's port adding RTT_MS; prints its port.
start_relay() {
  local out="$WORK/relay.$1" port=""
  "$WORK/latency_relay" "$1" "$RTT_MS" >"$out" &
  RELAY_PIDS+=($!)
  for _ in $(seq 50); do
    port="$(head -n 1 "$out" 2>/dev/null || true)"
    [[ -n "$port" ]] && break
    sleep 0.1
  done
  [[ -n "$port" ]] || die "the latency relay did not start"
  RELAY_PORT="$port"
}

if selected gallery-rtt "${CASES[@]}" || selected gallery-tls-rtt "${CASES[@]}"; then
  c++ -std=c++20 -O2 -o "$WORK/latency_relay" "$SCRIPT_DIR/latency_relay.cpp" || die "could not build the latency relay"
  start_relay "$PORT"
  RTT_BASE="http://127.0.0.1:$RELAY_PORT"
  start_relay "$TLS_PORT"
  RTT_TLS_BASE="https://127.0.0.1:$RELAY_PORT"
  sed "s#^$BASE/#$RTT_BASE/#" "$WORK/gallery.list" >"$WORK/gallery-rtt.list"
  sed "s#^$BASE/#$RTT_TLS_BASE/#" "$WORK/gallery.list" >"$WORK/gallery-tls-rtt.list"
  curl -fsS -o /dev/null "$RTT_TLS_BASE/gallery/p00001.jpg" || die "the relay does not pass TLS through"
  log "relays adding ${RTT_MS} ms of round trip on $RTT_BASE and $RTT_TLS_BASE"
fi

# ---------------------------------------------------------------- measuring

# Program folder of a fresh corvidane-cli run: default settings, room for big pictures.
make_program_dir() {
  local dir="$1" exclude="${2:-}"
  rm -rf "$dir"
  mkdir -p "$dir"
  printf '[Download]\r\nmaxsize=10000\r\nminsize=0\r\n' >"$dir/Conf.ini"
  if [[ -n "$exclude" ]]; then printf '1\t%s\r\n' "$exclude" >"$dir/ExcludeKey.ini"; fi
}

# CPU time of the nginx workers so far, in nanoseconds: what a run costs the
# server (a connection per picture costs it more than keep-alive does).
server_cpu_ns() {
  local sum=0 w ns workers
  workers="$(cat "/proc/$NGINX_PID/task/$NGINX_PID/children" 2>/dev/null || true)"
  for w in $workers; do
    read -r ns _ <"/proc/$w/schedstat" 2>/dev/null || continue
    sum=$((sum + ns))
  done
  echo "$sum"
}

# timed NAME CMD...: runs CMD under /usr/bin/time with a time limit; sets
# T_WALL (seconds), T_CPU (user+sys seconds), T_RSS (KiB), T_SRV (server CPU
# seconds), T_RC.
timed() {
  local name="$1"
  shift
  local tf="$WORK/time.$name" start end srv0 srv1
  srv0="$(server_cpu_ns)"
  start="$EPOCHREALTIME"
  T_RC=0
  # timeout runs inside time and in the foreground group, so that Ctrl+C
  # reaches the measured command; time reports the largest RSS below it.
  /usr/bin/time -f '%U %S %M' -o "$tf" timeout --foreground -k 10 "$RUN_LIMIT" "$@" \
    >"$WORK/stdout.$name" 2>"$WORK/stderr.$name" || T_RC=$?
  end="$EPOCHREALTIME"
  srv1="$(server_cpu_ns)"
  T_WALL="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  T_SRV="$(awk -v a="$srv0" -v b="$srv1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
  # With a non-zero exit, time writes a "Command exited" line first.
  read -r T_USER T_SYS T_RSS < <(tail -n 1 "$tf" 2>/dev/null || echo "0 0 0")
  T_CPU="$(awk -v u="${T_USER:-0}" -v s="${T_SYS:-0}" 'BEGIN { printf "%.2f", u + s }')"
  T_RSS="${T_RSS:-0}"
}

# Count and total bytes of the pictures in a folder.
count_pictures() { find "$1" -maxdepth 1 -type f -name '*.jpg' | wc -l; }
picture_bytes() { find "$1" -maxdepth 1 -type f -name '*.jpg' -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }'; }

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) print 0; else if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

declare -A RESULTS # "case|tool" -> lines "wall cpu rss server-cpu"
FAILURES=()

# run_tool CASE TOOL COUNT KIB: one round of TOOL on CASE into a fresh folder.
run_tool() {
  local case="$1" tool="$2" count="$3" kib="$4"
  local out="$WORK/out/$case-$tool" prog="$WORK/prog-$case"
  rm -rf "$out"
  mkdir -p "$out"
  case "$tool" in
    corvidane-cli)
      make_program_dir "$prog"
      timed "$case-$tool" "$CLI" --program-dir "$prog" --out "$out" --page "${CASE_PAGE[$case]}"
      ;;
    curl)
      sed 's/.*/url = "&"/' "$WORK/$case.list" >"$WORK/$case.curl"
      timed "$case-$tool" curl -Z --parallel-max 10 -sS --no-progress-meter --fail --remote-name-all --output-dir "$out" -K "$WORK/$case.curl"
      ;;
    aria2c)
      timed "$case-$tool" aria2c -q --console-log-level=warn -j10 -x1 -s1 --file-allocation=none \
        --auto-save-interval=0 --allow-overwrite=true --ca-certificate="$WORK/tls/ca.pem" -i "$WORK/$case.list" -d "$out"
      ;;
    wget)
      timed "$case-$tool" wget -q -nd -H -p -A jpg -e robots=off --ca-certificate="$WORK/tls/ca.pem" -P "$out" \
        "${CASE_PAGE[$case]}"
      ;;
  esac
  local got bytes want_bytes=$((count * kib * 1024))
  got="$(count_pictures "$out")"
  bytes="$(picture_bytes "$out")"
  if [[ "$T_RC" -ne 0 || "$got" -ne "$count" || "$bytes" -ne "$want_bytes" ]]; then
    log "$tool on $case FAILED: exit $T_RC, $got of $count pictures, $bytes of $want_bytes bytes (not timed)"
    sed -n '1,5p' "$WORK/stderr.$case-$tool" >&2 || true
    FAILURES+=("$tool on $case: exit $T_RC, $got of $count pictures, $bytes of $want_bytes bytes")
  else
    RESULTS["$case|$tool"]+="$T_WALL $T_CPU $T_RSS $T_SRV"$'\n'
    log "$tool on $case: ${T_WALL}s wall, ${T_CPU}s cpu, ${T_RSS} KiB, server ${T_SRV}s cpu"
  fi
  rm -rf "$out" "$prog"
}

# The download cases chosen, in their order; the scan runs after them.
GALLERY_CASES=()
for case in gallery big gallery-tls gallery-rtt gallery-tls-rtt; do
  selected "$case" "${CASES[@]}" && GALLERY_CASES+=("$case")
done
ALL_TOOLS="corvidane-cli curl aria2c wget"
declare -A CASE_TOOLS=([gallery]="$ALL_TOOLS" [big]="$ALL_TOOLS" [gallery-tls]="$ALL_TOOLS" [gallery-rtt]="$ALL_TOOLS"
                       [gallery-tls-rtt]="$ALL_TOOLS")
declare -A CASE_PAGE=([gallery]="$BASE/gallery.html" [big]="$BASE/big.html" [gallery-tls]="$TLS_BASE/gallery.html"
                      [gallery-rtt]="${RTT_BASE:-}/gallery.html" [gallery-tls-rtt]="${RTT_TLS_BASE:-}/gallery.html")
declare -A CASE_COUNT=([gallery]="$GALLERY_COUNT" [big]="$BIG_COUNT" [gallery-tls]="$GALLERY_COUNT"
                       [gallery-rtt]="$GALLERY_COUNT" [gallery-tls-rtt]="$GALLERY_COUNT")
declare -A CASE_KIB=([gallery]=20 [big]=1024 [gallery-tls]=20 [gallery-rtt]=20 [gallery-tls-rtt]=20)
declare -A CASE_TITLE=(
  [gallery]="$GALLERY_COUNT pictures of 20 KiB"
  [big]="$BIG_COUNT pictures of 1 MiB"
  [gallery-tls]="$GALLERY_COUNT pictures of 20 KiB over TLS (https)"
  [gallery-rtt]="$GALLERY_COUNT pictures of 20 KiB, ${RTT_MS} ms round trip added"
  [gallery-tls-rtt]="$GALLERY_COUNT pictures of 20 KiB over TLS (https), ${RTT_MS} ms round trip added"
)

# Rounds go tool after tool, so that a slow moment of the machine falls on all alike.
for case in "${GALLERY_CASES[@]}"; do
  for ((round = 1; round <= ROUNDS; round++)); do
    log "$case: round $round of $ROUNDS"
    for tool in ${CASE_TOOLS[$case]}; do
      selected "$tool" "${TOOLS[@]}" || continue
      run_tool "$case" "$tool" "${CASE_COUNT[$case]}" "${CASE_KIB[$case]}"
    done
  done
done

# The scan: every address found is filtered out, so only fetching and scanning count.
declare -A SCAN # name -> lines "wall cpu rss"
scan_once() {
  local name="$1" page="$2" tags="$3"
  local prog="$WORK/prog-$name" out="$WORK/out/$name"
  make_program_dir "$prog" notserved
  rm -rf "$out"
  mkdir -p "$out"
  timed "$name" "$CLI" --program-dir "$prog" --out "$out" --page "$BASE/$page"
  local last
  last="$(tail -n 1 "$WORK/stdout.$name")"
  if [[ "$T_RC" -ne 0 || "$last" != "Download picture:0; Error:0" || "$(count_pictures "$out")" -ne 0 ]]; then
    log "scan of $page FAILED: exit $T_RC, last line '$last'"
    FAILURES+=("corvidane-cli scan of $page: exit $T_RC, last line '$last'")
  else
    SCAN["$name"]+="$T_WALL $T_CPU $T_RSS"$'\n'
    log "scan of $page ($tags tags): ${T_WALL}s wall, ${T_CPU}s cpu, ${T_RSS} KiB"
  fi
  rm -rf "$out" "$prog"
}

selected scan "${CASES[@]}" || UNFILTERED=0
for ((round = 1; round <= ROUNDS; round++)); do
  selected scan "${CASES[@]}" || break
  log "scan: round $round of $ROUNDS"
  scan_once scan scan.html "$SCAN_TAGS"
  scan_once scan-small scan-small.html $((SCAN_TAGS / 10))
done

# Without the filter every address is fetched and answered 404: the whole
# pipeline for failed pictures, once, within a time limit.
UNFILTERED_RESULT=""
if [[ "$UNFILTERED" == 1 ]]; then
  log "unfiltered scan: $SCAN_TAGS pictures, each a 404 (limit ${UNFILTERED_LIMIT}s)"
  prog="$WORK/prog-unfiltered"
  make_program_dir "$prog"
  mkdir -p "$WORK/out/unfiltered"
  start="$EPOCHREALTIME"
  rc=0
  /usr/bin/time -f '%U %S %M' -o "$WORK/time.unfiltered" \
    timeout --foreground -s INT -k 10 "$UNFILTERED_LIMIT" "$CLI" --program-dir "$prog" --out "$WORK/out/unfiltered" --page "$BASE/scan.html" \
    >"$WORK/stdout.unfiltered" 2>"$WORK/stderr.unfiltered" || rc=$?
  end="$EPOCHREALTIME"
  wall="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  read -r u s rss < <(tail -n 1 "$WORK/time.unfiltered" 2>/dev/null || echo "0 0 0")
  ended="$(grep -c $'^Network Error\t' "$WORK/stdout.unfiltered" || true)"
  last="$(tail -n 1 "$WORK/stdout.unfiltered")"
  UNFILTERED_RESULT="$wall $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') $rss $ended $rc"
  log "unfiltered: ${wall}s, exit $rc, $ended failures seen, last line '$last'"
  rm -rf "$WORK/out/unfiltered" "$prog"
fi

# The index of pictures already downloaded: its own program (built here from
# the build folder when missing), on a Log folder of INDEX_RECORDS successes.
INDEX_REPORT=""
if selected index "${CASES[@]}"; then
  INDEX_BENCH="${CORVIDANE_INDEX_BENCH:-$REPO_ROOT/build/bench/downloaded_index_bench}"
  if [[ ! -x "$INDEX_BENCH" && -f "$REPO_ROOT/build/CMakeCache.txt" ]]; then
    log "building the index benchmark"
    cmake --build "$REPO_ROOT/build" --target downloaded_index_bench >&2 || true
  fi
  if [[ -x "$INDEX_BENCH" ]]; then
    log "index of pictures already downloaded: $INDEX_RECORDS success records"
    rc=0
    INDEX_REPORT="$(timeout "$RUN_LIMIT" "$INDEX_BENCH" "$INDEX_RECORDS" 1000 "$WORK/index")" || rc=$?
    [[ "$rc" -eq 0 ]] || FAILURES+=("index benchmark: exit $rc")
    rm -rf "$WORK/index"
  else
    FAILURES+=("index benchmark: no $INDEX_BENCH (cmake --build build --target downloaded_index_bench)")
  fi
fi

# ---------------------------------------------------------------- report

field_median() { # LINES COLUMN
  printf '%s' "$1" | awk -v c="$2" 'NF { print $c }' | median
}
field_min() { # LINES COLUMN
  printf '%s' "$1" | awk -v c="$2" 'NF { print $c }' | sort -g | head -n 1
}

tool_version() {
  case "$1" in
    corvidane-cli)
      local rev
      rev="$(git -C "$REPO_ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)"
      [[ -n "$(git -C "$REPO_ROOT" status --porcelain -- net engine app platform files 2>/dev/null)" ]] && rev+="+local changes"
      echo "corvidane-cli $rev"
      ;;
    curl) curl --version | head -n 1 | cut -d' ' -f1-2 ;;
    aria2c) aria2c --version | head -n 1 ;;
    wget) wget --version | head -n 1 | cut -d' ' -f1-3 ;;
    nginx) "$NGINX" -v 2>&1 | sed 's/^nginx version: //' ;;
  esac
}

echo "# Corvidane benchmark"
echo
echo "- Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), Linux $(uname -r), $(awk '/MemTotal/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "- Load average (1, 5, 15 min) at the start: $LOAD_START; at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "- Tools: $(tool_version corvidane-cli); $(tool_version curl); $(tool_version aria2c); $(tool_version wget); server $(tool_version nginx)"
echo "- Server: nginx on 127.0.0.1, 1 worker, sendfile, keep-alive allowed; files in $(df -P "$WORK" | awk 'NR == 2 { print $1 }')"
echo "- TLS: $(openssl version | cut -d' ' -f1-2), TLS 1.2 or 1.3 as the tools choose, an ECDSA P-256 certificate made for the run, trusted through SSL_CERT_FILE (curl: CURL_CA_BUNDLE; aria2c and wget: --ca-certificate)"
if [[ -n "${RTT_BASE:-}" ]]; then
  echo "- Latency: the -rtt cases go through bench/latency_relay.cpp on 127.0.0.1, which delays each direction by $((RTT_MS / 2)) ms and a new connection's first bytes by one round trip more (its TCP handshake)"
fi
echo "- Rounds: $ROUNDS per tool and case, interleaved; figures are medians$([[ "$QUICK" == 1 ]] && echo "; QUICK run (small data)")"
echo

for case in "${GALLERY_CASES[@]}"; do
  count="${CASE_COUNT[$case]}"
  echo "## ${CASE_TITLE[$case]}"
  echo
  echo "| tool | wall s | best s | pictures/s | CPU s | server CPU s | peak RSS MiB | speed vs corvidane-cli | RSS vs corvidane-cli |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
  ref="${RESULTS["$case|corvidane-cli"]:-}"
  ref_wall="$( [[ -n "$ref" ]] && field_median "$ref" 1 || echo 0)"
  ref_rss="$( [[ -n "$ref" ]] && field_median "$ref" 3 || echo 0)"
  for tool in ${CASE_TOOLS[$case]}; do
    selected "$tool" "${TOOLS[@]}" || continue
    lines="${RESULTS["$case|$tool"]:-}"
    if [[ -z "$lines" ]]; then
      echo "| $tool | failed | | | | | | | |"
      continue
    fi
    wall="$(field_median "$lines" 1)"
    cpu="$(field_median "$lines" 2)"
    rss="$(field_median "$lines" 3)"
    srv="$(field_median "$lines" 4)"
    best="$(field_min "$lines" 1)"
    awk -v t="$tool" -v w="$wall" -v b="$best" -v c="$cpu" -v r="$rss" -v sv="$srv" -v n="$count" -v rw="$ref_wall" \
      -v rr="$ref_rss" 'BEGIN {
      speed = (rw > 0 && w > 0) ? sprintf("%.2fx", rw / w) : "n/a"
      mem = (rr > 0) ? sprintf("%.2fx", r / rr) : "n/a"
      printf "| %s | %.2f | %.2f | %.0f | %.2f | %.2f | %.1f | %s | %s |\n", t, w, b, (w > 0 ? n / w : 0), c, sv, r / 1024, speed, mem
    }'
  done
  echo
done

echo "Wall s, CPU s (the tool's user+sys), server CPU s (nginx's worker) and peak RSS are medians; best s is"
echo "the fastest round; pictures/s comes from the median. Speed vs corvidane-cli: the tool's pictures per second"
echo "divided by corvidane-cli's (below 1: slower than corvidane-cli). RSS vs corvidane-cli: the tool's peak memory"
echo "divided by corvidane-cli's. corvidane-cli fetches and scans the page first; over plain http it opens one"
echo "connection per picture, over https each worker keeps its connection; curl and aria2c get the address list"
echo "directly and keep connections alive; wget fetches the page and goes one picture at a time."
echo

if selected scan "${CASES[@]}"; then
  echo "## Page scan (corvidane-cli, every picture filtered out by ExcludeKey.ini)"
  echo
  echo "| page | img tags | wall s | MiB/s | tags/s | CPU s | peak RSS MiB |"
  echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"
  for name in scan-small scan; do
    lines="${SCAN["$name"]:-}"
    page="$name.html"
    size="$(stat -c %s "$WORK/www/$page")"
    tags=$([[ "$name" == scan ]] && echo "$SCAN_TAGS" || echo $((SCAN_TAGS / 10)))
    if [[ -z "$lines" ]]; then
      echo "| $page | $tags | failed | | | | |"
      continue
    fi
    awk -v p="$page" -v s="$size" -v t="$tags" -v w="$(field_median "$lines" 1)" -v c="$(field_median "$lines" 2)" \
      -v r="$(field_median "$lines" 3)" 'BEGIN {
      printf "| %s (%.1f MiB) | %d | %.2f | %.1f | %.0f | %.2f | %.1f |\n", p, s / 1048576, t, w, s / 1048576 / w, t / w, c, r / 1024
    }'
  done
  echo
fi
if [[ -n "$UNFILTERED_RESULT" ]]; then
  read -r wall cpu rss ended rc <<<"$UNFILTERED_RESULT"
  if [[ "$rc" -eq 124 || "$rc" -eq 130 || "$rc" -eq 137 ]]; then
    status="stopped at the ${UNFILTERED_LIMIT}s limit"
  else
    status="finished, exit $rc"
  fi
  echo "Unfiltered scan.html (each of the $SCAN_TAGS pictures answered 404, one connection each): $status;"
  awk -v w="$wall" -v c="$cpu" -v r="$rss" -v e="$ended" 'BEGIN {
    printf "%d failures ended in %.1f s (%.0f/s), CPU %.2f s, peak RSS %.1f MiB.\n", e, w, (w > 0 ? e / w : 0), c, r / 1024
  }'
  echo
fi

if [[ -n "$INDEX_REPORT" ]]; then
  printf '%s\n\n' "$INDEX_REPORT"
  echo "The window's thread only lists the day logs; they are read in a thread of their own and the index handed"
  echo "over by a message, so the window comes up at once. The gallery cases above start from an empty Log folder"
  echo "(each round a fresh program folder): the index is then empty and the page grab pays only its lookups."
  echo
fi
if ((${#FAILURES[@]} > 0)); then
  echo "## Failed runs (not timed)"
  echo
  for f in "${FAILURES[@]}"; do echo "- $f"; done
  echo
  exit 1
fi
