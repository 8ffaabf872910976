#!/usr/bin/env bash
# Scraping-rule cost in a crawl: the generated site of bench/crawl-bench.sh (default 5,000 pages)
# crawled at 10 threads in memory without rules, with two XPath 1.0 rules (libxml2) and with an
# XQuery FLWOR rule and an XPath 3.1 rule (Saxon-HE in the Java helper), same extractions.
#   bash bench/xquery-rules-bench.sh [N] [THREADS]
set -euo pipefail
N=${1:-5000}
T=${2:-10}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
WORK=$(mktemp -d /tmp/kestrova-xquery-bench.XXXXXX)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/site"
chmod a+rx "$WORK"  # nginx workers run as an unprivileged user

# qtype: 0 XPath, 1 XQuery
cat >"$WORK/xpath1.json" <<'JSON'
{"active_name":"x1","templates":[{"name":"x1","rules":[
 {"name":"links","qtype":0,"query":"//div[@class='links']/a/@href","attr":"","etype":0},
 {"name":"heading","qtype":1,"query":"normalize-space(//h1)","attr":"","etype":0}]}]}
JSON
cat >"$WORK/xpath3.json" <<'JSON'
{"active_name":"x3","templates":[{"name":"x3","rules":[
 {"name":"links","qtype":1,"query":"for $a in //div[@class='links']/a[@href] return string($a/@href)","attr":"","etype":0},
 {"name":"heading","qtype":0,"query":"//h1 ! normalize-space()","attr":"","etype":0}]}]}
JSON

run() {  # label, rules file or ""
  echo "== $1"
  RULES=$2 SITE_DIR=$WORK/site MODES=memory WGET=0 FETCH_RATE=0 PORT=${PORT:-18010} \
    bash "$ROOT/bench/crawl-bench.sh" "$N" "$T" >"$WORK/out" 2>&1 || { cat "$WORK/out"; exit 1; }
  grep -E 'pages scraped|^memory' "$WORK/out"
  RATE=$(sed -n 's/.*"html_pages":\([0-9]*\).*"seconds":\([0-9.]*\).*/\1 \2/p' "$WORK/out" | tail -1)
  echo "$1: $(echo "$RATE" | awk '{printf "%d HTML pages in %.1f s: %.0f HTML pages/s", $1, $2, $1 / $2}')" | tee -a "$WORK/summary"
}
run "no rules" ""
run "XPath 1.0 rules" "$WORK/xpath1.json"
run "XQuery FLWOR + XPath 3.1 rules" "$WORK/xpath3.json"
echo "== summary ($(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg))"
cat "$WORK/summary"
