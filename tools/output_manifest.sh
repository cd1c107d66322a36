#!/usr/bin/env bash
# The output manifest: SHA-256 of every file and transcript that the two
# programs give on the bundled data with their default settings, so that a
# change which must keep every byte can be checked against the build before it.
#
# Usage: tools/output_manifest.sh <build folder> <manifest file> [work folder]
#
# With GLYPH_SIMD set in the environment, both programs run on that instruction
# set. What it runs, in the work folder (default: <build folder>/manifest):
#   - netdrill with NETDRILL_SEED=20261218 on the bundled 20-sample bank and
#     on the 300-sample bank (NETDRILL_SAMPLES=300): transcript, Rede01.nnt,
#     Rede01.bin;
#   - glyphcut, with the 20-sample bank's network beside the page and the
#     symbol name "x" piped in, on every page of data/pages and, when the build
#     has bench/make_bench_page (configured with -DGLYPH_BENCH=ON), on the
#     3000 x 3000 measurement page:
#     transcript (without its time line), every sample file, the result image.
# The manifest lists "<hash>  <path>" for all of them, sorted by path; two
# manifests are compared with diff.
set -euo pipefail

if [[ $# -lt 2 || $# -gt 3 ]]; then
  echo "usage: $0 <build folder> <manifest file> [work folder]" >&2
  exit 2
fi
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
manifest=$(realpath -m "$2")
work=$(realpath -m "${3:-$build/manifest}")
glyphcut=$build/glyphcut/glyphcut
netdrill=$build/netdrill/netdrill
readonly seed=20261218

rm -rf "$work"
mkdir -p "$work/train20" "$work/train300" "$work/pages"

(cd "$work/train20" && NETDRILL_SEED=$seed NETDRILL_BANK_DIR=$repo/data/BancoDeImagens \
   "$netdrill" >netdrill.out)
(cd "$work/train300" && NETDRILL_SEED=$seed NETDRILL_BANK_DIR=$repo/data/BancoDeImagens300 \
   NETDRILL_SAMPLES=300 "$netdrill" >netdrill.out)

# read_page NAME PAGE: glyphcut on a copy of PAGE in its own folder.
read_page() {
  local name=$1 page=$2 folder=$work/pages/$1
  mkdir -p "$folder"
  cp "$page" "$folder/$name.tga"
  cp "$work/train20/Rede01.nnt" "$work/train20/Rede01.bin" "$folder/"
  (cd "$folder" && printf 'x\n' | "$glyphcut" "$name.tga" |
     sed 's/Tempo Total gasto = [0-9]* ms/Tempo Total gasto = (tempo) ms/' >glyphcut.out)
  rm "$folder/$name.tga" "$folder/Rede01.nnt" "$folder/Rede01.bin"
}

for page in "$repo"/data/pages/*.tga; do
  read_page "$(basename "$page" .tga)" "$page"
done
if [[ -x $build/bench/make_bench_page ]]; then
  "$build/bench/make_bench_page" "$work/bench_page.tga" >/dev/null
  read_page bench_page "$work/bench_page.tga"
  rm "$work/bench_page.tga"
else
  echo "output_manifest: no bench/make_bench_page in $build: the measurement page is left out" >&2
fi

(cd "$work" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum) >"$manifest"
echo "output_manifest: $(wc -l <"$manifest") files in $manifest" >&2
