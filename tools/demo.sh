#!/usr/bin/env bash
# The whole use on real handwritten digits, with no keyboard needed: netdrill
# trains "Rede01" on each bundled image bank of handwritten digits (20 and 300
# samples per digit) and by the README's recommended recipe (the 300-sample
# bank and the printed bank pooled, with distorted copies), each with a fixed
# seed, so it repeats; glyphcut reads the mixed page with each network (no
# prompt: the symbol name is given with -n), with a review picture of each
# reading, and the recognised digits are compared with the page's truth; last,
# the recipe network's quiet reading is shown line by line beside the truth.
#
# Usage: tools/demo.sh <build folder>   (make demo calls it)
# It builds the two programs (Release) in <build folder>, then runs everything
# in <build folder>/demo. The build's and the programs' transcripts go to log
# files (their paths are printed); the console shows one line per stage and
# then the summary.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build folder>" >&2
  exit 2
fi

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mkdir -p "$1"
build=$(cd "$1" && pwd)
glyphcut=$build/glyphcut/glyphcut
netdrill=$build/netdrill/netdrill
page=$repo/data/pages/mixed.tga
truth=$repo/data/pages/mixed.txt
readonly seed=20261218 symbol_name=demo

# The networks: name, bank folders, training samples per digit, distorted
# copies per sample, steps.
banks=(small large recipe)
declare -A bank_dir=([small]=$repo/data/BancoDeImagens [large]=$repo/data/BancoDeImagens300
  [recipe]=$repo/data/BancoDeImagens300:$repo/data/BancoDeImagensImpressos)
declare -A bank_samples=([small]=20 [large]=300 [recipe]=all)
declare -A bank_augment=([small]=0 [large]=0 [recipe]=20)
declare -A bank_steps=([small]=200000 [large]=200000 [recipe]=1200000)
declare -A bank_title=([small]="the small bank (20 per digit)" [large]="the large bank (300 per digit)"
  [recipe]="the recipe (both 300-sample banks, 20 copies, 1.2M steps)")

demo=$build/demo
rm -rf "$demo"
mkdir -p "$demo"

now_ms() { echo $((${EPOCHREALTIME/./} / 1000)); }
seconds() { printf '%d.%03d s' $(($1 / 1000)) $(($1 % 1000)); }

# Runs a stage with its transcript in a log file; on failure shows the log's end.
stage() {
  local title=$1 log=$2
  shift 2
  printf '%-60s' "$title"
  local start
  start=$(now_ms)
  if ! "$@" >"$log" 2>&1; then
    echo "FAILED"
    tail -n 20 "$log" >&2
    echo "demo: the stage failed; its transcript is $log" >&2
    exit 1
  fi
  stage_ms=$(($(now_ms) - start))
  echo "$(seconds "$stage_ms")  (log: $log)"
}

train() {
  local name=$1
  (cd "$demo/$name/train" &&
    NETDRILL_SEED=$seed NETDRILL_BANK_DIR=${bank_dir[$name]} \
      NETDRILL_SAMPLES=${bank_samples[$name]} NETDRILL_AUGMENT=${bank_augment[$name]} \
      NETDRILL_STEPS=${bank_steps[$name]} "$netdrill")
}

read_page() {
  local name=$1
  (cd "$demo/$name/read" && "$glyphcut" -n "$symbol_name" --review review.png mixed.tga)
}

# The quiet reading of the page (its lines of digits) beside the page's truth.
quiet_reading() {
  local name=$1
  (cd "$demo/$name/read" &&
    "$glyphcut" --quiet -n "$symbol_name" -o quiet mixed.tga 2>quiet.log) |
    python3 "$repo/tools/reading_beside_truth.py" "$repo/data/pages/mixed.truth.csv"
}

# "Simbolo:<digit>  Numero: <symbol number>" names the digit read for each symbol.
declare -A read_as=() found=() right=() train_ms=() read_ms=()
mapfile -t expected <"$truth"
total=${#expected[@]}

build_programs() {
  cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release &&
    cmake --build "$build" --target glyphcut netdrill
}
stage "building glyphcut and netdrill (Release)" "$demo/build.log" build_programs

for name in "${banks[@]}"; do
  mkdir -p "$demo/$name/train" "$demo/$name/read"
  stage "training: ${bank_title[$name]}" \
    "$demo/$name/train/netdrill.log" train "$name"
  train_ms[$name]=$stage_ms
  cp "$page" "$demo/$name/read/"
  cp "$demo/$name/train/Rede01.nnt" "$demo/$name/train/Rede01.bin" "$demo/$name/train/Rede01.json" \
    "$demo/$name/read/"
  stage "reading mixed.tga with the $name network" \
    "$demo/$name/read/glyphcut.log" read_page "$name"
  read_ms[$name]=$stage_ms
  found[$name]=0
  right[$name]=0
  while read -r digit number; do
    read_as[$name,$number]=$digit
    found[$name]=$((found[$name] + 1))
    if [[ ${expected[number - 1]:-} == "$digit" ]]; then right[$name]=$((right[$name] + 1)); fi
  done < <(sed -n 's/.*Simbolo:\([0-9]*\)  Numero: \([0-9]*\).*/\1 \2/p' "$demo/$name/read/glyphcut.log")
done

result=$demo/small/read/Teste/"Saida Rastreamento.tga"
result_png=$demo/small/read/Teste/"Saida Rastreamento.png"
python3 "$repo/tools/tga_to_png.py" "$result" "$result_png"

echo
echo "== Summary: mixed.tga, 100 handwritten digits that no bank holds"
printf "%-9s %-12s %-22s %-22s %-22s\n" symbols truth "small bank" "large bank" "recipe"
for ((first = 1; first <= total; first += 10)); do
  last=$((first + 9 > total ? total : first + 9))
  truth_row=""
  declare -A row=([small]="" [large]="" [recipe]="") wrong=([small]=0 [large]=0 [recipe]=0)
  for ((n = first; n <= last; n++)); do
    truth_row+=${expected[n - 1]}
    for name in "${banks[@]}"; do
      got=${read_as[$name,$n]:-?}
      row[$name]+=$got
      [[ $got == "${expected[n - 1]}" ]] || wrong[$name]=$((wrong[$name] + 1))
    done
  done
  cells=()
  for name in "${banks[@]}"; do
    note=""
    ((wrong[$name] == 0)) || note=" (${wrong[$name]} wrong)"
    cells+=("${row[$name]}$note")
  done
  printf "%3d-%-5d %-12s %-22s %-22s %-22s\n" "$first" "$last" "$truth_row" "${cells[@]}"
done
echo
# summary_line LABEL VALUE-OF-NAME: one row of the table below, a cell per network.
summary_line() {
  local label=$1 cell=$2 name cells=()
  for name in "${banks[@]}"; do cells+=("$($cell "$name")"); done
  printf '%-22s %-24s %-24s %-24s\n' "$label" "${cells[@]}"
}
found_cell() { echo "${found[$1]} of $total"; }
right_cell() { echo "${right[$1]} ($((100 * right[$1] / total))%)"; }
train_cell() { seconds "${train_ms[$1]}"; }
read_cell() { seconds "${read_ms[$1]}"; }
printf '%-22s %-24s %-24s %-24s\n' "" "small bank (20/digit)" "large bank (300/digit)" "recipe (see README)"
summary_line "symbols found" found_cell
summary_line "digits read right" right_cell
summary_line "training (netdrill)" train_cell
summary_line "reading (glyphcut)" read_cell
echo
echo "result image:   $result"
echo "  as PNG:       $result_png"
echo "                (ink green, every symbol boxed in red; the same for every network)"
echo "review picture: $demo/small/read/review.png"
echo "                (the digit read and the symbol's number beside every box; doubtful"
echo "                readings boxed in another colour; {large,recipe}/read/review.png alike)"
echo "samples:        $demo/small/read/Teste/${symbol_name}_1.tga .. ${symbol_name}_${found[small]}.tga"
echo "networks:       $demo/{small,large,recipe}/train/Rede01.* (how each was made: Rede01.json)"
echo
echo "== The recipe's quiet reading of mixed.tga (glyphcut --quiet), line by line beside the truth"
quiet_reading recipe
echo
echo "With your own pages: README.md, section \"Your own pages\"."
