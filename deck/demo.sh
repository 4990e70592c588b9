#!/usr/bin/env bash
# `make demo`: the simulated Vorlane with its sample show, and the virtual deck
# hosting the built plugin folder with a profile that already has keys on it.
# Both run until Ctrl-C, which stops them cleanly.
#
# BUILD_DIR picks another build folder (default: build), DEMO_PORT a fixed port.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
tools=$build/bin
plugin=$build/net.nimbrel.vorlane.sdPlugin
state=$build/demo

for needed in "$tools/vorlane-sim" "$tools/vorlane-deck" "$plugin/vorlane-keys" "$plugin/manifest.json"; do
  if [ ! -e "$needed" ]; then
    echo "demo: $needed is missing; run 'make build' first." >&2
    exit 1
  fi
done

# The demo keeps its own keys and its own Vorlane socket, so it never touches
# a profile or a Vorlane of yours. Delete build/demo/profile.json to start over.
mkdir -p "$state"
chmod 700 "$state"
profile=$state/profile.json
socket=$state/automation.sock
if [ ! -f "$profile" ]; then
  cp "$root/deck/demo-profile.json" "$profile"
fi

sim_pid=""
deck_pid=""
stop_all() {
  trap - EXIT INT TERM
  for pid in $deck_pid $sim_pid; do
    kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in $deck_pid $sim_pid; do
    wait "$pid" 2>/dev/null || true
  done
  echo
  echo "demo: stopped."
}
trap stop_all EXIT
trap 'exit 130' INT TERM

"$tools/vorlane-sim" --socket "$socket" &
sim_pid=$!
for _ in $(seq 100); do
  [ -S "$socket" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { echo "demo: vorlane-sim did not start." >&2; exit 1; }
  sleep 0.1
done

port_arguments=()
if [ -n "${DEMO_PORT:-}" ]; then
  port_arguments=(--port "$DEMO_PORT")
fi
echo "demo: the simulated Vorlane serves $socket"
echo "demo: open the address the deck prints below (with its token) in a browser;"
echo "demo: press the keys and watch Vorlane beside the deck."
echo "demo: Ctrl-C stops everything."
"$tools/vorlane-deck" --plugin "$plugin" --profile "$profile" --socket "$socket" \
  "${port_arguments[@]}" &
deck_pid=$!
wait "$deck_pid"
