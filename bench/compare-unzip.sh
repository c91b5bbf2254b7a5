#!/usr/bin/env bash
# Times Info-ZIP's unzip and coreutils' sha256sum on the benchmark's pet pack,
# for comparison with nimbet_bench's figures on the same bytes:
#   hashPetPackContents ~ inflate + CRC-32 + SHA-256  vs  unzip -t, and
#                                                        unzip -p | sha256sum
#   importPetPack       ~ the same plus writing       vs  unzip -o -d + sha256sum
#
#   bench/compare-unzip.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR is the native build (default build/native); nimbet_bench must be
# built there. RUNS (default 5) runs of each command; the best is reported.
set -euo pipefail
build="${1:-build/native}"
runs="${2:-5}"
bench="$build/bench/nimbet_bench"
for tool in unzip sha256sum; do
  command -v "$tool" >/dev/null || { echo "compare-unzip: $tool is not installed" >&2; exit 1; }
done
[[ -x "$bench" ]] || { echo "compare-unzip: build $bench first (cmake --build $build --target nimbet_bench)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
pack="$work/bench.petpack"

# nimbet_bench writes the pack where it is told and times our side on it.
NIMBET_BENCH_PACK="$pack" "$bench" --benchmark_filter='BM_(Hash|Import)' --benchmark_format=console | tee "$work/ours.txt"

unpacked=$(unzip -l "$pack" | tail -1 | awk '{print $1}')

best() {  # best wall time in ms of RUNS runs of the command
  local best_ms=""
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out"
    local t0 t1
    t0=$(date +%s%N)
    bash -c "$1" >/dev/null
    t1=$(date +%s%N)
    local ms=$(( (t1 - t0) / 1000000 ))
    if [[ -z "$best_ms" || $ms -lt $best_ms ]]; then best_ms=$ms; fi
  done
  echo "$best_ms"
}

t_test=$(best "unzip -tqq '$pack'")
t_pipe=$(best "unzip -p '$pack' | sha256sum")
t_extract=$(best "unzip -oqq '$pack' -d '$work/out' && find '$work/out' -type f -print0 | xargs -0 sha256sum")

rate() { awk -v b="$unpacked" -v ms="$1" 'BEGIN { printf "%.1f", (b / 1048576) / (ms / 1000) }'; }
ours_hash=$(awk '/BM_HashPetPackContents/ { for (i = 1; i <= NF; i++) if ($i ~ /^MiB\/s=/) { sub("MiB/s=", "", $i); sub("/s", "", $i); print $i } }' "$work/ours.txt")
ours_import=$(awk '/BM_ImportPetPack/ { for (i = 1; i <= NF; i++) if ($i ~ /^MiB\/s=/) { sub("MiB/s=", "", $i); sub("/s", "", $i); print $i } }' "$work/ours.txt")

echo
echo "unpacked bytes: $unpacked"
printf '%-44s %8s ms  %8s MiB/s\n' "unzip -t" "$t_test" "$(rate "$t_test")"
printf '%-44s %8s ms  %8s MiB/s\n' "unzip -p | sha256sum" "$t_pipe" "$(rate "$t_pipe")"
printf '%-44s %8s ms  %8s MiB/s\n' "unzip -o -d + sha256sum of every file" "$t_extract" "$(rate "$t_extract")"
printf '%-44s %8s     %8s MiB/s\n' "hashPetPackContents" "" "$ours_hash"
printf '%-44s %8s     %8s MiB/s\n' "importPetPack" "" "$ours_import"
awk -v h="$ours_hash" -v i="$ours_import" -v p="$(rate "$t_pipe")" -v x="$(rate "$t_extract")" 'BEGIN {
  printf "ratio hashPetPackContents / (unzip -p | sha256sum): %.2f\n", h / p
  printf "ratio importPetPack / (unzip -o -d + sha256sum):   %.2f\n", i / x
}'
