#!/usr/bin/env bash
# Installs what is missing, builds the optimised application and starts it.
# Every argument is passed to the application (see README: --device, --container, ...).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target vududadoro
exec ./build/release/vududadoro "$@"
