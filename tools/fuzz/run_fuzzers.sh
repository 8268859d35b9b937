#!/usr/bin/env bash
# Fuzzes each ACL target for the given seconds (default 600) at the lowest priority, starting from the
# saved corpus; new inputs land in build-fuzz/corpus-*, and crashes in build-fuzz/crash-*. Merge what is
# worth keeping back into tests/fixtures/fuzz/<target> with -merge=1.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-600}
for target in acl_project_reader acl_data_decoder; do
  corpus=build-fuzz/corpus-$target
  mkdir -p "$corpus"
  echo "fuzzing $target for ${seconds}s"
  nice -n 19 build-fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/ -print_final_stats=1 "$corpus" tests/fixtures/fuzz/$target \
    > build-fuzz/fuzz-$target.log 2>&1 || { echo "$target stopped: see build-fuzz/fuzz-$target.log"; }
  tail -n 12 build-fuzz/fuzz-$target.log
done
