#!/usr/bin/env bash
# Installs what is missing, builds the desktop viewer and starts it.
# Every argument is passed to the viewer (see docs/viewer.md: --registry, --output, --peer-name, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target daruzevodo-za
exec ./build/release/daruzevodo-za "$@"
