#!/usr/bin/env bash
# Crawl benchmark: generates a static site of N pages (each with images of its own, as real sites
# have), serves it with nginx on a loopback port, crawls it with kestrova-crawl in memory and with a
# database at each thread count, with wget --spider as a baseline, and measures the raw fetch rate
# of the same URLs with wrk at the same concurrencies.
#   bash bench/crawl-bench.sh [N] [THREADS...]     (default: 20000 pages, 10 20 100 threads)
#   WGET=0 skips the wget baseline; FETCH_RATE=0 skips the raw fetch rate (wrk).
#   NOINDEX=P marks P % of the pages noindex (meta robots); RUNS=R crawls R times per mode and
#   thread count, so link counts can be compared across runs; MODES="memory" (or "db") crawls
#   in that mode only. SITE_DIR=D keeps the generated site in D and reuses it on later runs with the
#   same N, which saves minutes at 100k pages. RULES=F scrapes every page with the active rule set
#   of F (ScrapingRules.json form).
set -euo pipefail
N=${1:-20000}
shift || true
THREAD_COUNTS=("$@")
[ ${#THREAD_COUNTS[@]} -gt 0 ] || THREAD_COUNTS=(10 20 100)
PORT=${PORT:-18080}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BIN=${KESTROVA_CRAWL:-$ROOT/build/bench/kestrova-crawl}
WORK=$(mktemp -d /tmp/kestrova-crawl-bench.XXXXXX)
trap 'kill $(cat "$WORK/nginx.pid" 2>/dev/null) 2>/dev/null || true; rm -rf "$WORK"' EXIT

for p in nginx wrk wget; do
  command -v $p >/dev/null || NEED="${NEED:-} $p"
done
if [ -n "${NEED:-}" ]; then
  if [ "$(id -u)" = 0 ]; then apt-get install -y $NEED >/dev/null; else sudo apt-get install -y $NEED >/dev/null; fi
fi
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

SITE=$WORK/site
if [ -n "${SITE_DIR:-}" ]; then
  SITE=$SITE_DIR/site
  [ "$(cat "$SITE_DIR/generated" 2>/dev/null)" = "$N ${NOINDEX:-0}" ] && REUSE=1
fi
[ -n "${REUSE:-}" ] || python3 - "$SITE" "$N" "${NOINDEX:-0}" <<'PY'
import os, random, sys
root, n, noindex = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
every = round(100 / noindex) if noindex > 0 else 0
os.makedirs(root, exist_ok=True)
random.seed(1)
words = "crawl site page audit link title search engine robot index content text market price".split()
def para(k): return " ".join(random.choice(words) for _ in range(k))
nav = "".join(f'<li><a href="/s{i}/p{i*97 % n}.html">Section {i}</a></li>' for i in range(20))
for i in range(n):
    d = f"{root}/s{i % 20}"
    os.makedirs(d, exist_ok=True)
    links = "".join(f'<a href="/s{(j) % 20}/p{j}.html">{para(3)}</a> ' for j in random.sample(range(n), 25))
    extra = ""
    if i % 50 == 0: extra += f'<a href="/missing{i}.html">gone</a>'
    if i % 40 == 0: extra += f'<a href="/r{i}">moved</a>'
    title = f"Page {i % (n // 3 + 1)}"  # some duplicate titles
    body = "".join(f"<p>{para(60)}</p>" for _ in range(random.randint(25, 80)))
    imgs = '<img src="/img/logo.png" alt="logo">' + "".join(
        f'<img src="/img/{i}-{k}.png" alt="{para(2)}">' for k in range(5))
    robots = '<meta name="robots" content="noindex">' if every and i % every == every // 2 else ""
    html = (f'<!DOCTYPE html><html><head><meta charset="utf-8"><title>{title}</title>{robots}'
            f'<meta name="description" content="{para(20)}"></head><body><nav><ul>{nav}</ul></nav>'
            f'<h1>{para(5)}</h1>{imgs}{body}<div class="links">{links}{extra}</div></body></html>')
    open(f"{d}/p{i}.html", "w").write(html)
links = "".join(f'<a href="/s{i}/p{i}.html">s{i}</a>' for i in range(min(n, 200)))
open(f"{root}/index.html", "w").write(f"<html><head><title>Home</title></head><body>{links}</body></html>")
with open(f"{root}/../urls.txt", "w") as f:
    for i in range(n):
        f.write(f"/s{i % 20}/p{i}.html\n")
        for k in range(5): f.write(f"/img/{i}-{k}.png\n")
PY
if [ -n "${SITE_DIR:-}" ]; then
  [ -n "${REUSE:-}" ] || echo "$N ${NOINDEX:-0}" >"$SITE_DIR/generated"
  cp "$SITE_DIR/urls.txt" "$WORK/urls.txt"
  chmod -R a+rX "$SITE_DIR"
fi

cat > "$WORK/nginx.conf" <<CONF
worker_processes 2;
pid $WORK/nginx.pid;
error_log $WORK/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/tmp; proxy_temp_path $WORK/tmp; fastcgi_temp_path $WORK/tmp;
  uwsgi_temp_path $WORK/tmp; scgi_temp_path $WORK/tmp;
  types { text/html html; image/png png; }
  server {
    listen 127.0.0.1:$PORT;
    root $SITE;
    location ~ ^/r([0-9]+)$ { return 301 /s0/p\$1.html; }
    # Every image URL answers with the same small PNG body.
    location /img/ { default_type image/png; return 200 "\\x89PNG-----------------------------------------------"; }
  }
}
CONF
mkdir -p "$WORK/tmp"
chmod -R a+rX "$WORK"  # nginx workers run as an unprivileged user
"$NGINX" -c "$WORK/nginx.conf" -p "$WORK"
sleep 0.5
URL=http://127.0.0.1:$PORT/

cat > "$WORK/urls.lua" <<LUA
local urls = {}
for line in io.lines("$WORK/urls.txt") do urls[#urls + 1] = line end
local i = 0
request = function() i = i % #urls + 1; return wrk.format("GET", urls[i]) end
LUA

field() { sed -n "s/.*\"$2\":\([0-9.]*\).*/\1/p" "$1" | tail -1; }
declare -A WRK
for T in "${THREAD_COUNTS[@]}"; do
  WRK[$T]=0
  [ "${FETCH_RATE:-1}" = 0 ] && continue
  WT=$(nproc); [ "$WT" -le "$T" ] || WT=$T
  WRK[$T]=$(wrk -t "$WT" -c "$T" -d 5s -s "$WORK/urls.lua" "$URL" | sed -n 's/^Requests\/sec: *\([0-9.]*\).*/\1/p')
done

SUMMARY=()
for T in "${THREAD_COUNTS[@]}"; do
  for MODE in ${MODES:-memory db}; do
   for RUN in $(seq "${RUNS:-1}"); do
    if [ $MODE = memory ]; then ARGS=(--memory); else rm -f "$WORK/crawl.db"*; ARGS=(--db "$WORK/crawl.db"); fi
    echo "== kestrova-crawl ($T threads, $MODE, run $RUN)"
    "$BIN" --threads "$T" --no-robots "${ARGS[@]}" ${RULES:+--rules "$RULES"} "$URL" 2>"$WORK/k.err" | tee "$WORK/k.json"
    [ -z "${RULES:-}" ] || grep 'pages scraped' "$WORK/k.err" || true
    P=$(field "$WORK/k.json" pages); R=$(field "$WORK/k.json" pages_per_second)
    M=$(field "$WORK/k.json" peak_rss_kb); F=$(field "$WORK/k.json" flush_seconds)
    I=$(field "$WORK/k.json" index_seconds)
    L=$(field "$WORK/k.json" links)
    C=$(field "$WORK/k.json" cpu_seconds); U=$(field "$WORK/k.json" cpu_us_per_url)
    W=$(field "$WORK/k.json" windows); S=$(field "$WORK/k.json" stalled_windows)
    SHARE=""
    # The window's queries while the crawl writes (database mode).
    QP=$(field "$WORK/k.json" p95_ms); QM=$(field "$WORK/k.json" max_ms)
    [ "$MODE" = memory ] || SHARE=$(printf '  window queries p95 %.1f max %.1f ms' "${QP:-0}" "${QM:-0}")
    [ "${WRK[$T]}" = 0 ] || SHARE+=$(printf '  wrk %8.0f req/s (%4.1f %%)' "${WRK[$T]}" "$(echo "100 * $R / ${WRK[$T]}" | bc -l)")
    SUMMARY+=("$(printf '%-6s %4d threads: %7d URLs %8d links %9.0f URLs/s  peak %7d KB (%5.2f KB/URL)  flush %5.2f s  index build %5.2f s  cpu %6.1f s (%4.0f us/URL)  stalled %d/%d%s' \
      $MODE "$T" "$P" "$L" "$R" "$M" "$(echo "$M / $P" | bc -l)" "$F" "${I:-0}" "$C" "$U" "$S" "$W" "$SHARE")")
   done
  done
done

if [ "${WGET:-1}" != 0 ]; then
  echo "== wget --spider --recursive"
  T0=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$WORK/w.mem" wget --spider --recursive --level=inf --no-verbose -e robots=off -P "$WORK/wget" "$URL" 2>"$WORK/w.log" || true
  T1=$(date +%s.%N)
  WPAGES=$(grep -c 'URL:' "$WORK/w.log" || true)
  WSEC=$(echo "$T1 - $T0" | bc -l)
  printf '{"pages":%d,"seconds":%.2f,"pages_per_second":%.1f,"peak_rss_kb":%s}\n' "$WPAGES" "$WSEC" \
    "$(echo "$WPAGES / $WSEC" | bc -l)" "$(tail -1 "$WORK/w.mem")"
fi

echo "== summary ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
printf '%s\n' "${SUMMARY[@]}"
