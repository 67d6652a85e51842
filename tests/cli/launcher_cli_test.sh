#!/usr/bin/env bash
# The program as a person starts it: --version, a start-up failure with its exit status,
# and Ctrl+C ending a running server with status 0.
set -u
program="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
check() { if eval "$2"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi; }

unset $(env | grep -o '^LWK_[A-Z_]*') 2>/dev/null
export LWK_STATE_DIR="$work/state" LWK_DOCS_ROOT="$work/docs"

check "--version prints the version" '[ "$("$program" --version)" = "1.3.0" ]'

touch "$work/blocker"
LWK_DATA_DIR="$work/blocker/data" "$program" --no-browser </dev/null >"$work/fail.out" 2>&1
status=$?
check "an unwritable data folder ends with status 1" '[ $status -eq 1 ]'
check "the failure is explained" 'grep -q "Ledgerwick could not start." "$work/fail.out" && grep -q "Ledgerwick cannot write to:" "$work/fail.out" && grep -q "Press Enter to close this window." "$work/fail.out"'

# A port picked at random can be held by another test's server running at the same time: the
# copy started on it then stops at once ("Could not listen"), and another port is tried. Ready
# means this copy's own health reply (naming its own database) comes back on the port.
ours() {
  ( exec 3<>"/dev/tcp/127.0.0.1/$1" && printf 'GET /api/health HTTP/1.0\r\nHost: 127.0.0.1:%s\r\n\r\n' "$1" >&3 &&
    timeout 5 cat <&3 ) 2>/dev/null | grep -qF "$work/state/data/ledgerwick.db"
}
for _ in 1 2 3 4 5; do
  port=$(( 20000 + RANDOM % 20000 ))
  LWK_PORT=$port "$program" --no-browser </dev/null >"$work/run.out" 2>&1 &
  pid=$!
  ready=no
  for _ in $(seq 1 100); do
    if ours $port; then ready=yes; break; fi
    grep -q "could not start" "$work/run.out" 2>/dev/null && break
    sleep 0.1
  done
  [ $ready = yes ] && break
  kill $pid 2>/dev/null
  wait $pid
done
check "the banner names the address and the database" 'grep -q "  Ledgerwick  http://127.0.0.1:$port/" "$work/run.out" && grep -q "  database: $work/state/data/ledgerwick.db" "$work/run.out"'
# A second copy on the same port stops before its start-up, so the running copy's
# unfinished backup is left alone.
mkdir -p "$work/state/data/backups"
unfinished="$work/state/data/backups/ledgerwick-2026-12-15-0930.db.partial"
touch "$unfinished"
LWK_PORT=$port "$program" --no-browser </dev/null >"$work/second.out" 2>&1
status=$?
check "a second copy on the same port ends with status 1" '[ $status -eq 1 ]'
check "the second copy leaves the running copy's unfinished files alone" '[ -f "$unfinished" ]'
kill -INT $pid
wait $pid
status=$?
check "Ctrl+C ends with status 0" '[ $status -eq 0 ]'

[ $failures -eq 0 ]
