#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of outside data (clang, preset
# "fuzz") and runs each for a short while on its corpus (fuzz/corpus/<target>).
#   FUZZ_SECONDS   seconds per target (default 25)
#   scripts/fuzz.sh [target...]   only these targets (plist, decode, ...)
# New inputs found go to build/fuzz/work/<target>; an input that crashes is
# written to build/fuzz/crashes/<target>/. Once the fault is mended, copy it
# into fuzz/corpus/<target>/: the normal test suite replays every corpus file.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found: no fuzzing"
  exit 0
fi
bash scripts/install-deps.sh --fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(plist user_comment exif_tiff jpeg_segments heif_boxes auxiliary_images decode keyed_archive lz4_stream zltx_layout mvc_stream rgb_lossless story_names zlta_audio thumbnail_map peer_frames viewer_packets viewer_acks viewer_stream viewer_raw_photo)
fi
seconds="${FUZZ_SECONDS:-25}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
status=0
for t in "${targets[@]}"; do
  work="build/fuzz/work/$t"
  crashes="build/fuzz/crashes/$t"
  mkdir -p "$work" "$crashes"
  echo "=== fuzz $t (${seconds} s)"
  if ! "./build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
        -print_final_stats=1 -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$t" 2>"build/fuzz/$t.log"; then
    echo "fuzz $t FAILED; the input is in $crashes/, the log in build/fuzz/$t.log"
    tail -n 60 "build/fuzz/$t.log"
    status=1
  else
    grep -E "^stat::number_of_executed_units|^#[0-9]+ +DONE" "build/fuzz/$t.log" | tail -n 2 || true
  fi
done
exit $status
