#!/usr/bin/env bash
# Sets up the machine, builds, and runs the main job: renders the example
# effect examples/negative.json onto examples/ramp.png into build/negative.png.
# Any arguments replace the example's: they go to cascor-render as they are.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
build_dir="${CASCOR_BUILD_DIR:-build}"
if [ $# -gt 0 ]; then
  exec "$build_dir"/tools/cascor-render "$@"
fi
"$build_dir"/tools/cascor-render examples/negative.json -i examples/ramp.png \
  -o "$build_dir"/negative.png --print-properties
echo "wrote $build_dir/negative.png"
