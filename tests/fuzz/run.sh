#!/usr/bin/env bash
# Builds the fuzz targets with clang++ (libFuzzer + AddressSanitizer +
# UndefinedBehaviorSanitizer) in their own build folder, writes the seed
# corpora with the project's writers, replays the committed regression inputs
# and runs every target for a bounded time (all at once). Fails on any finding:
# a crash, a sanitizer report, a broken invariant, a leak, a hang or a memory blow-up.
# Meanwhile Valgrind's memcheck watches one short training and one glyphcut
# page in a plain build (skipped, with a note, where valgrind cannot be had).
#   FUZZ_SECONDS   seconds per target (default 60)
#   FUZZ_BUILD     build folder (default build-fuzz)
set -euo pipefail
shopt -s nullglob
cd "$(dirname "$0")/../.."
build=${FUZZ_BUILD:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
here=tests/fuzz

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGLYPH_FUZZ=ON \
      -DCMAKE_CXX_COMPILER=clang++ -DBUILD_TESTING=OFF -DGLYPH_BENCH=OFF >/dev/null
cmake --build "$build" --target fuzz_all -j "$(nproc)"

work="$build/fuzz-run"
rm -rf "$work"
mkdir -p "$work/tmp" "$work/findings"
"$build/tests/fuzz/fuzz_seeds" "$work/seeds"
# The targets' scratch folders go below the build folder.
export TMPDIR="$(cd "$work/tmp" && pwd)"
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# name:max_len[:dictionary[:extra options]]; fuzz_image also runs under a
# limit of any single allocation, which no input of 4096 bytes may need.
targets=(tga:4096 image:4096:"$here/image.dict":-malloc_limit_mb=256
         netload:8192:"$here/netload.dict" page:4096)
failed=0

# Inputs that once broke a target must pass again before fuzzing starts.
for entry in "${targets[@]}"; do
  IFS=: read -r name _ _ limits <<<"$entry"
  regressions="$here/regressions/$name"
  [[ -d $regressions ]] || continue
  echo "== fuzz_$name: replaying $regressions"
  replay=(-rss_limit_mb=2048)
  [[ -n ${limits:-} ]] && replay+=("$limits")
  if ! "$build/tests/fuzz/fuzz_$name" "${replay[@]}" "$regressions"/* >"$work/$name-replay.log" 2>&1; then
    echo "FAILED: fuzz_$name on a regression input"; tail -n 40 "$work/$name-replay.log"
    failed=1
  fi
done
((failed == 0)) || exit 1

declare -A pids
for entry in "${targets[@]}"; do
  IFS=: read -r name maxlen dict limits <<<"$entry"
  corpus="$work/corpus/$name"
  mkdir -p "$corpus"
  cp "$work/seeds/$name"/* "$corpus"/
  # New inputs go into the first corpus folder: the scratch one, never the source tree.
  extra=()
  [[ -d $here/regressions/$name ]] && extra+=("$here/regressions/$name")
  echo "== fuzz_$name: ${seconds} s"
  options=(-max_total_time="$seconds" -max_len="$maxlen" -timeout=10 -rss_limit_mb=2048)
  [[ -n ${dict:-} ]] && options+=(-dict="$dict")
  [[ -n ${limits:-} ]] && options+=("$limits")
  "$build/tests/fuzz/fuzz_$name" "${options[@]}" \
    -print_final_stats=1 -artifact_prefix="$work/findings/$name-" \
    "$corpus" "${extra[@]}" >"$work/$name.log" 2>&1 &
  pids[$name]=$!
done

# Memcheck of a short netdrill-style training and one full glyphcut page.
memcheck() {
  if ! command -v valgrind >/dev/null && [[ $(id -u) == 0 ]]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -qq valgrind >/dev/null 2>&1 ||
      { apt-get update -qq && apt-get install -y -qq valgrind >/dev/null 2>&1; } || true
  fi
  if ! command -v valgrind >/dev/null; then
    echo "memcheck skipped: valgrind is not installed"
    return 0
  fi
  local plain="$build/memcheck" folder="$work/memcheck"
  # The build is portable; under valgrind the dispatch picks what valgrind's
  # processor offers (it has no AVX-512).
  cmake -S . -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DGLYPH_FUZZ=ON -DGLYPH_FUZZ_TARGETS=OFF -DBUILD_TESTING=OFF -DGLYPH_BENCH=OFF >/dev/null
  cmake --build "$plain" --target memcheck_work glyphcut >/dev/null
  local vg=(valgrind --quiet --error-exitcode=99 --leak-check=full
            --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect)
  "${vg[@]}" "$plain/tests/fuzz/memcheck_work" "$folder" >"$work/memcheck-train.log" 2>&1 ||
    { echo "FAILED: memcheck of the training"; tail -n 40 "$work/memcheck-train.log"; return 1; }
  local glyphcut
  glyphcut="$(cd "$plain/glyphcut" && pwd)/glyphcut"
  (cd "$folder" && printf '7\n' | "${vg[@]}" "$glyphcut" page.tga) \
    >"$work/memcheck-page.log" 2>&1 ||
    { echo "FAILED: memcheck of the glyphcut page"; tail -n 40 "$work/memcheck-page.log"; return 1; }
  local samples=("$folder"/Teste/7_*.tga)
  echo "memcheck: training and one page (${#samples[@]} samples) clean"
}
memcheck_failed=0
memcheck || memcheck_failed=1

for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    echo "fuzz_$name: $(grep -m1 -o 'Done [0-9]* runs in [0-9]* second(s)' "$work/$name.log")"
  else
    echo "FAILED: fuzz_$name found a problem (log $work/$name.log):"
    grep -v -E '^#[0-9]+' "$work/$name.log" | tail -n 60
    failed=1
  fi
done
findings=("$work"/findings/*)
((memcheck_failed == 0)) || failed=1
if ((failed)) || ((${#findings[@]})); then
  echo "fuzzing FAILED; inputs kept in $work/findings: ${findings[*]}"
  exit 1
fi
echo "fuzzing: no findings"
