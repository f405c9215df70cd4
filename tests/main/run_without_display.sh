#!/usr/bin/env bash
# `scripts/run` on a machine without a display: the program starts headless and prints the
# address of its page on 127.0.0.1 instead of failing to open a window.
# Usage: run_without_display.sh <build folder> <offline endpoints file>
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
endpoints="$2"
work="$(mktemp -d)"
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid"
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM BUILD="$build" HOME="$work" \
  VESTREL_DATA_DIR="$work/profile" VESTREL_ENDPOINTS="$endpoints" \
  "$here/scripts/run" >"$work/out" 2>"$work/err" &
pid=$!

for _ in $(seq 1 600); do
  if [ -s "$work/out" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
  sleep 0.1
done
address="$(head -n 1 "$work/out" || true)"
if ! [[ "$address" =~ ^http://127\.0\.0\.1:[0-9]+/#token=[0-9a-f]{64}$ ]]; then
  echo "no page address printed; standard output: '$address'; standard error:" >&2
  cat "$work/err" >&2
  exit 1
fi
if ! grep -q "sans fenêtre" "$work/err"; then
  echo "the headless start was not explained on standard error" >&2
  exit 1
fi
