#!/usr/bin/env bash
# The whole use on real handwritten digits, with no keyboard needed:
# netdrill trains "Rede01" on the bundled image bank, glyphcut reads the mixed
# page with it, and the recognised digits are compared with the page's truth.
#
# Usage: tools/demo.sh <build folder>   (make demo builds first, then calls this)
# Everything runs in <build folder>/demo; the programs' own output stays visible.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd)
glyphcut=$build/glyphcut/glyphcut
netdrill=$build/netdrill/netdrill
bank=$repo/data/BancoDeImagens
page=$repo/data/pages/mixed.tga
truth=$repo/data/pages/mixed.txt
readonly seed=20261218 symbol_name=demo

for program in "$glyphcut" "$netdrill"; do
  if [[ ! -x $program ]]; then
    echo "demo: $program not found; build first (make build)" >&2
    exit 1
  fi
done

demo=$build/demo
train_dir=$demo/train
read_dir=$demo/read
rm -rf "$demo"
mkdir -p "$train_dir" "$read_dir/Teste"

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }

echo "== Training Rede01 on $bank (NETDRILL_SEED=$seed)"
start=$(now_ms)
(cd "$train_dir" && NETDRILL_SEED=$seed NETDRILL_BANK_DIR=$bank "$netdrill")
train_ms=$(($(now_ms) - start))

cp "$page" "$read_dir/"
cp "$train_dir/Rede01.nnt" "$train_dir/Rede01.bin" "$read_dir/"

echo
echo "== Reading $read_dir/mixed.tga with Rede01 (symbol name: $symbol_name)"
start=$(now_ms)
(cd "$read_dir" && printf '%s\n' "$symbol_name" | "$glyphcut" mixed.tga) | tee "$read_dir/glyphcut.log"
read_ms=$(($(now_ms) - start))

# "Simbolo:<digit>  Numero: <symbol number>" names the digit read for each symbol.
mapfile -t expected <"$truth"
declare -a read_as=()
while read -r digit number; do
  read_as[number]=$digit
done < <(sed -n 's/.*Simbolo:\([0-9]*\)  Numero: \([0-9]*\).*/\1 \2/p' "$read_dir/glyphcut.log")

symbols=${#read_as[@]}
total=${#expected[@]}
right=0
echo
echo "== Summary"
echo "symbols   truth        read"
for ((first = 1; first <= total; first += 10)); do
  last=$((first + 9 > total ? total : first + 9))
  truth_row="" read_row="" wrong=0
  for ((n = first; n <= last; n++)); do
    want=${expected[n - 1]}
    got=${read_as[n]:-?}
    truth_row+=$want
    read_row+=$got
    if [[ $got == "$want" ]]; then right=$((right + 1)); else wrong=$((wrong + 1)); fi
  done
  note=""
  if ((wrong > 0)); then note="  ($wrong wrong)"; fi
  printf '%3d-%-3d   %-10s   %-10s%s\n' "$first" "$last" "$truth_row" "$read_row" "$note"
done
echo
echo "symbols found:  $symbols (the page has $total)"
echo "recognised:     $right of $total correct ($((100 * right / total))%)"
echo "training time:  $((train_ms / 1000)).$(printf '%03d' $((train_ms % 1000))) s (netdrill, 200000 steps)"
echo "reading time:   $((read_ms / 1000)).$(printf '%03d' $((read_ms % 1000))) s (glyphcut, one page)"
echo "result image:   $read_dir/Teste/Saida Rastreamento.tga (ink green, symbols boxed in red)"
echo "samples:        $read_dir/Teste/${symbol_name}_1.tga .. ${symbol_name}_$symbols.tga"
echo
echo "== With your own pages"
echo "1. Train Rede01, in a folder of your choice, on a bank folder of your own (0_1.tga .. 9_20.tga"
echo "   and Teste_0.tga .. Teste_9.tga; glyphcut cuts them from a page of one digit when you type"
echo "   that digit as the symbol name):"
echo "     NETDRILL_BANK_DIR=/path/to/BancoDeImagens $netdrill"
echo "2. Read a page: put Rede01.nnt and Rede01.bin beside it, make a folder Teste there, then:"
echo "     $glyphcut /path/to/page.tga"
