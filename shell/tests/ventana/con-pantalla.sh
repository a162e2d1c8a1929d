#!/usr/bin/env bash
# Runs one window test file on a virtual display of its own (Xvfb) with a window manager
# (openbox), so that maximising, minimum sizes and focus behave as on a desktop.
#   con-pantalla.sh <quelmo-escritorio> <prueba.test.mjs>
# The display number is chosen by Xvfb itself (-displayfd), so several files may run at once.
set -euo pipefail
escritorio=$1
prueba=$2

tmp=$(mktemp -d)
xvfb_pid=""
wm_pid=""
limpiar() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap limpiar EXIT

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$tmp/pantalla" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$tmp/pantalla" ] && break
  sleep 0.05
done
if [ ! -s "$tmp/pantalla" ]; then
  echo "Xvfb no arrancó:" >&2
  cat "$tmp/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(tr -d '[:space:]' <"$tmp/pantalla")"

openbox --sm-disable >"$tmp/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.05
done

QUELMO_ESCRITORIO="$escritorio" node --test "$prueba"
