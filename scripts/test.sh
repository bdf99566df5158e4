#!/usr/bin/env bash
# Installs what is missing, checks the include rules (scripts/check-layering.sh),
# then builds and runs the whole test suite twice:
# once optimised, once under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM=offscreen
bash scripts/check-layering.sh
status=0
for preset in release asan; do
  echo "=== ${preset} build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "=== ${preset} tests"
  ctest --preset "$preset" || status=1
done
exit $status
