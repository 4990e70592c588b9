#!/usr/bin/env bash
# Renders the SVG sources in art/ to the PNGs in Images/, at the pixel sizes
# listed in art/renders.txt (which art/generate.py writes). The PNGs are
# committed, so only someone who changes the artwork needs rsvg-convert
# (Debian package librsvg2-bin).
#
# Usage: render.sh [--art DIR] [--out DIR]
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
art="$here/art"
out="$here/Images"
while [ $# -gt 0 ]; do
  case "$1" in
    --art) art="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    *) echo "usage: $0 [--art DIR] [--out DIR]" >&2; exit 2 ;;
  esac
done

command -v rsvg-convert >/dev/null || {
  echo "render.sh: rsvg-convert not found; install the Debian package librsvg2-bin" >&2
  exit 1
}
[ -f "$art/renders.txt" ] || { echo "render.sh: $art/renders.txt is missing; run art/generate.py" >&2; exit 1; }

mkdir -p "$out"
count=0
while read -r svg png size; do
  case "$svg" in ''|'#'*) continue ;; esac
  rsvg-convert --width "$size" --height "$size" --format png --output "$out/$png" "$art/$svg"
  count=$((count + 1))
done < "$art/renders.txt"
echo "rendered $count pictures into $out"
