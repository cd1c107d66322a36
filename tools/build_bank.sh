#!/usr/bin/env bash
# Rebuilds the image bank from the digit pages with glyphcut itself.
#
# Usage: tools/build_bank.sh <build folder> [bank folder]
#
# For each digit d, glyphcut cuts data/pages/digit_d.tga (with d typed as the
# symbol name) into its samples d_1.tga .. d_30.tga. Samples 1..20 become the
# bank's training images d_1.tga .. d_20.tga, sample 21 its test image
# Teste_d.tga. A page that does not give exactly 30 symbols stops the script:
# the page layout is then wrong, not the extractor.
# The bank folder defaults to data/BancoDeImagens of this repository.
set -euo pipefail

if [[ $# -lt 1 || $# -gt 2 ]]; then
  echo "usage: $0 <build folder> [bank folder]" >&2
  exit 2
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
bank=${2:-$repo/data/BancoDeImagens}
glyphcut=$build/glyphcut/glyphcut
pages=$repo/data/pages
readonly symbols_per_page=30 training_samples=20 test_sample=21

if [[ ! -x $glyphcut ]]; then
  echo "build_bank: $glyphcut not found; build first (make build)" >&2
  exit 1
fi
mkdir -p "$bank"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for d in 0 1 2 3 4 5 6 7 8 9; do
  page_dir=$work/page_$d
  mkdir -p "$page_dir/Teste"
  cp "$pages/digit_$d.tga" "$page_dir/"
  if ! (cd "$page_dir" && printf '%s\n' "$d" | "$glyphcut" "digit_$d.tga") >"$page_dir/glyphcut.log" 2>&1; then
    cat "$page_dir/glyphcut.log" >&2
    echo "build_bank: glyphcut failed on digit_$d.tga" >&2
    exit 1
  fi
  count=$(find "$page_dir/Teste" -maxdepth 1 -name "${d}_*.tga" | wc -l)
  if [[ $count -ne $symbols_per_page ]]; then
    echo "build_bank: digit_$d.tga gave $count symbols, expected $symbols_per_page" >&2
    exit 1
  fi
  for n in $(seq 1 $training_samples); do
    cp "$page_dir/Teste/${d}_$n.tga" "$bank/${d}_$n.tga"
  done
  cp "$page_dir/Teste/${d}_$test_sample.tga" "$bank/Teste_$d.tga"
  echo "digit_$d.tga: $count symbols -> ${d}_1.tga .. ${d}_$training_samples.tga, Teste_$d.tga"
done
echo "bank written to $bank"
