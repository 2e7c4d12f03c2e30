#!/usr/bin/env bash
# The command-line round trip against the gegl tool: cascor-render and
# `gegl in.png -o out.png -- invert-linear` on the same 1920x1080 16-bit
# PNG, whole processes, paired runs, medians; cascor-render writes 8- and
# 16-bit output. Prints cascor-render's wall time over gegl's (target: at
# most 0.5). Skipped when the gegl tool is missing.
#
#   bench/cli/png-round-trip.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build}"
runs="${2:-7}"
tool="$build/tools/cascor-render"

if ! command -v gegl >/dev/null 2>&1; then
  echo "png-round-trip: skipped (the gegl tool is not installed; Debian package 'gegl')"
  exit 0
fi
[[ -x "$tool" ]] || { echo "png-round-trip: $tool not built" >&2; exit 1; }
command -v python3 >/dev/null 2>&1 || { echo "png-round-trip: skipped (python3 makes the input image)"; exit 0; }

work="$(mktemp -d /tmp/cascor-png-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
python3 bench/cli/make-test-png.py "$work/in16.png" 1920 1080 16
echo '{"rootNode": {"nodeClass": "Invert"}}' > "$work/invert.json"
gegl_cmd=(gegl "$work/in16.png" -o "$work/gegl.png" -- invert-linear)

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
seconds() {
  local start end
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN {print b - a}'
}

for depth in 8 16; do
  ours=("$tool" "$work/invert.json" -i "$work/in16.png" -o "$work/out$depth.png" --depth "$depth")
  echo "== ${depth}-bit output: ${ours[*]##*/}  vs  gegl ... -- invert-linear"
  if command -v farm-bench >/dev/null 2>&1; then
    farm-bench -n "$runs" --vs "${gegl_cmd[*]}" -- "${ours[@]}" | grep -E "wall|A/B"
  else
    "${ours[@]}" >/dev/null && "${gegl_cmd[@]}" >/dev/null  # warm-up
    ratios=()
    for ((i = 0; i < runs; ++i)); do
      a=$(seconds "${ours[@]}")
      b=$(seconds "${gegl_cmd[@]}")
      ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN {print a / b}')")
    done
    printf '%s\n' "${ratios[@]}" | median | xargs printf 'cascor-render / gegl wall time (median of %d pairs): %.3f\n' "$runs"
  fi
done
