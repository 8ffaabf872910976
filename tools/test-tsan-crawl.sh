#!/usr/bin/env bash
# Builds kestrova-crawl with ThreadSanitizer into build-tsan/ (or $KESTROVA_TSAN_BUILD_DIR) and
# crawls a small generated site with it headless: into a database (the end of the crawl, the
# saved project and the background index build included), in memory, and paused and resumed in
# one run. Any report (a data race, a lock-order inversion) fails the run.
# The site is served on 127.0.0.1; PORT chooses its port (default: any free one).
# Extra arguments go to CMake's configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KESTROVA_TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${KESTROVA_JOBS:-$(nproc)}
bash "$root/tools/install-deps.sh"
cmake -S "$root" -B "$build" -G Ninja -DKESTROVA_TSAN=ON -DKESTROVA_GUI=OFF -DKESTROVA_TESTS=OFF \
  -DKESTROVA_WERROR=ON "$@" >/dev/null
cmake --build "$build" -j "$jobs" --target kestrova-crawl
crawl=$build/bench/kestrova-crawl

work=$(mktemp -d /tmp/kestrova-tsan-crawl.XXXXXX)
server=
trap '[ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT

# 300 pages that link one another, a few missing pages and a robots.txt with a rule.
python3 - "$work/site" <<'PY'
import os, random, sys
root = sys.argv[1]
os.makedirs(f"{root}/p", exist_ok=True)
random.seed(7)
n = 300
for i in range(n):
    links = "".join(f'<a href="/p/{j}.html">page {j}</a> ' for j in random.sample(range(n), 12))
    extra = f'<a href="/missing/{i}.html">gone</a>' if i % 25 == 0 else ""
    canonical = f'<link rel="canonical" href="/p/{(i + 1) % n}.html">' if i % 30 == 0 else ""
    open(f"{root}/p/{i}.html", "w").write(
        f'<html><head><title>Page {i % 100}</title>{canonical}</head><body><h1>Page {i}</h1>'
        f'<img src="/img/{i % 10}.png" alt="image">{links}{extra}<a href="/private/{i}">p</a></body></html>')
open(f"{root}/index.html", "w").write(
    "<html><head><title>Home</title></head><body>" +
    "".join(f'<a href="/p/{i}.html">{i}</a>' for i in range(0, n, 10)) + "</body></html>")
open(f"{root}/robots.txt", "w").write("User-agent: *\nDisallow: /private/\n")
PY

python3 - "$work/site" "${PORT:-0}" "$work/port" <<'PY' &
import functools, http.server, sys
root, port, portFile = sys.argv[1], int(sys.argv[2]), sys.argv[3]
class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args): pass
handler = functools.partial(Quiet, directory=root)
srv = http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
open(portFile, "w").write(str(srv.server_address[1]))
srv.serve_forever()
PY
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$work/port")/"

export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$root/tests/tsan.supp"
run() {
  echo "== kestrova-crawl $*"
  "$crawl" --threads 8 "$@" "$url" >"$work/out.json" 2>"$work/err.txt" || {
    cat "$work/err.txt"
    echo "FAILED: kestrova-crawl $*" >&2
    exit 1
  }
  grep -o '"pages":[0-9]*' "$work/out.json"
}
run --db "$work/db.db3"
run --memory
run --db "$work/paused.db3" --pause-after 300 --resume-now
echo "ThreadSanitizer found nothing in three crawls"
