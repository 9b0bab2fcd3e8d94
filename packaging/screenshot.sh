#!/usr/bin/env bash
# Makes docs/generator.png, the screenshot of the README and the package,
# from the real generator window drawn offscreen (no display needed).
#
# Usage: packaging/screenshot.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake --build "$build" --target orv_screenshot >/dev/null
# A fresh configuration: the default sample rate and buffers.
config=$(mktemp -d)
trap 'rm -rf "$config"' EXIT
QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$config "$build/bin/orv_screenshot" docs/generator.png
echo "wrote docs/generator.png"
