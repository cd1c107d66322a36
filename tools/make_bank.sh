#!/usr/bin/env bash
# Makes an image bank for netdrill from ten pages, one per digit, cut by glyphcut.
#
# Usage: tools/make_bank.sh [-n N] <glyphcut> <bank folder> <page 0> <page 1> ... <page 9>
#
# <glyphcut> is the glyphcut program (e.g. build/glyphcut/glyphcut). Page d
# holds only the digit d, in any file format that glyphcut reads, under any
# name. glyphcut runs on each page in a scratch folder of its own, with d as
# the symbol name (-n d, no prompt), and cuts it into the samples d_1.tga,
# d_2.tga, ... in its numbering order. Samples 1..N become the bank's training images d_1.tga ..
# d_N.tga and sample N + 1 its test image Teste_d.tga; later samples are not
# used. N is 20 by default.
#
# glyphcut runs with --scale auto: a page scanned at a resolution that the
# separation does not handle is resampled first, and pieces of one digit are
# joined, so that every sample is a whole digit; a page already in range is
# cut exactly as without it. It reads no network (GLYPHCUT_NETWORK is not
# passed on): the bank needs the samples only.
#
# The tool prints how many symbols each page gave, and warns about a page that
# gave more than half as many again as the median page and at least 6 more
# (broken digits or
# specks that would go into the bank). A page that gave fewer than
# N + 1 is refused by name, and then nothing at all is written: the bank folder
# is touched only once all ten pages have passed. The bank folder is created
# when missing; in an existing one the new files replace those of the same
# names, the samples d_n.tga with n > N of an earlier, larger bank are removed,
# and every other file is left alone.
#
# GLYPHCUT_SAMPLE (box or aspect), when set, reaches glyphcut, which then lays
# its grid that way, and the bank records it in the file amostragem.txt, which
# netdrill reads; without it the samples are laid over their boxes and an
# amostragem.txt of an earlier bank is removed.
#
# Exit status: 0 bank written, 1 a page refused or glyphcut failed, 2 wrong arguments.
set -euo pipefail

readonly default_samples=20 max_samples=999999  # -n takes 1 to 6 digits
readonly shape_file=amostragem.txt  # the sample shape of the bank, for netdrill

usage() {
  cat <<EOF
usage: $0 [-n N] <glyphcut> <bank folder> <page 0> <page 1> ... <page 9>
  Cuts page d (digit d only, any format glyphcut reads) with the glyphcut
  program, d as the symbol name, and writes into <bank folder> the
  samples 1..N as d_1.tga .. d_N.tga and sample N + 1 as Teste_d.tga.
  -n N  training samples per digit, 1..$max_samples (default $default_samples);
        every page must give at least N + 1 symbols
  GLYPHCUT_SAMPLE=box|aspect, when set, is passed on to glyphcut and recorded
  in <bank folder>/$shape_file for netdrill
EOF
}

usage_error() {
  echo "make_bank: $1" >&2
  usage >&2
  exit 2
}

fail() {
  echo "make_bank: $1" >&2
  exit 1
}

# The program as an absolute path, since glyphcut runs in another folder.
absolute_program() {
  local program=$1
  if [[ $program != */* ]]; then
    command -v -- "$program" || true
  elif [[ -f $program && -x $program ]]; then
    echo "$(cd "$(dirname -- "$program")" && pwd)/$(basename -- "$program")"
  fi
}

# Runs glyphcut on a copy of `page` in `folder`, named `digit`; its output goes to `log`.
cut_page() {
  local digit=$1 page=$2 folder=$3 log=$4
  local name
  name=$(basename -- "$page")
  # The copy keeps the page's name, which glyphcut's messages then show, unless
  # that is the name of the sample folder beside it.
  if [[ $name == Teste ]]; then name=page; fi
  mkdir -p "$folder/Teste"
  cp -- "$page" "$folder/$name"
  (cd "$folder" && env -u GLYPHCUT_NETWORK "$glyphcut" -n "$digit" --scale auto -- "$name") \
    </dev/null >"$log" 2>&1
}

# Number of samples d_1.tga, d_2.tga, ... that glyphcut wrote, counted from 1.
count_samples() {
  local digit=$1 samples=$2
  local count=0
  while [[ -f $samples/${digit}_$((count + 1)).tga ]]; do count=$((count + 1)); done
  echo "$count"
}

samples=$default_samples
while getopts ":n:h" option; do
  case $option in
    n) samples=$OPTARG ;;
    h)
      usage
      exit 0
      ;;
    :) usage_error "-$OPTARG needs a value" ;;
    *) usage_error "unknown option -$OPTARG" ;;
  esac
done
shift $((OPTIND - 1))

if [[ -n ${GLYPHCUT_SAMPLE+set} && $GLYPHCUT_SAMPLE != box && $GLYPHCUT_SAMPLE != aspect ]]; then
  usage_error "GLYPHCUT_SAMPLE takes box or aspect, not '$GLYPHCUT_SAMPLE'"
fi
if [[ ! $samples =~ ^[1-9][0-9]{0,5}$ ]]; then
  usage_error "-n takes a whole number of samples from 1 to $max_samples, not '$samples'"
fi
if (($# != 12)); then
  usage_error "expected the glyphcut program, the bank folder and 10 pages (digits 0..9), got $# arguments"
fi

glyphcut=$(absolute_program "$1")
[[ -n $glyphcut ]] || fail "glyphcut program '$1' not found or not executable"
bank=$2
shift 2
pages=("$@")
[[ ! -e $bank || -d $bank ]] || fail "bank folder $bank is not a folder"

missing=0
for d in 0 1 2 3 4 5 6 7 8 9; do
  if [[ ! -f ${pages[d]} || ! -r ${pages[d]} ]]; then
    echo "make_bank: page for digit $d not found or not a readable file: ${pages[d]}" >&2
    missing=1
  fi
done
((missing == 0)) || fail "nothing written to $bank"

work=$(mktemp -d "${TMPDIR:-/tmp}/make_bank.XXXXXX")
trap 'rm -rf "$work"' EXIT
staged=$work/bank
mkdir "$staged"

readonly test_sample=$((samples + 1))
refused=()
counts=()
for d in 0 1 2 3 4 5 6 7 8 9; do
  page=${pages[d]}
  folder=$work/digit_$d
  if ! cut_page "$d" "$page" "$folder" "$work/glyphcut_$d.log"; then
    cat "$work/glyphcut_$d.log" >&2
    echo "digit $d: $page: glyphcut failed (its output above)"
    refused+=("$page (digit $d): glyphcut failed")
    continue
  fi
  count=$(count_samples "$d" "$folder/Teste")
  counts+=("$d:$count:$page")
  if ((count < test_sample)); then
    echo "digit $d: $page: $count symbols, fewer than the $test_sample needed"
    refused+=("$page (digit $d): $count symbols, a bank of $samples needs $test_sample")
    continue
  fi
  training=()
  for ((n = 1; n <= samples; n++)); do training+=("$folder/Teste/${d}_$n.tga"); done
  mv -t "$staged" -- "${training[@]}"
  mv -- "$folder/Teste/${d}_$test_sample.tga" "$staged/Teste_$d.tga"
  echo "digit $d: $page: $count symbols -> ${d}_1.tga .. ${d}_$samples.tga, Teste_$d.tga (sample $test_sample)"
  rm -rf "$folder"
done

# A page that gave far more symbols than the median page most likely had its
# digits broken into pieces, or specks counted as symbols.
mapfile -t sorted < <(printf '%s\n' "${counts[@]}" | cut -d: -f2 | sort -n)
if ((${#sorted[@]})); then
  median=${sorted[$(((${#sorted[@]} - 1) / 2))]}
  for entry in "${counts[@]}"; do
    IFS=: read -r d count page <<<"$entry"
    if ((2 * count > 3 * median && count > median + 5)); then
      echo "make_bank: warning: $page (digit $d) gave $count symbols, far more than the" \
        "median page's $median: are its digits broken into pieces?" >&2
    fi
  done
fi

if ((${#refused[@]})); then
  for reason in "${refused[@]}"; do echo "make_bank: refused $reason" >&2; done
  fail "nothing written to $bank"
fi

mkdir -p -- "$bank" || fail "could not create the bank folder $bank"
cp -f -- "$staged"/*.tga "$bank/" || fail "could not write the bank into $bank"
removed=0
for file in "$bank"/[0-9]_*.tga; do
  if [[ ${file##*/} =~ ^[0-9]_([1-9][0-9]*)\.tga$ ]] &&
    ((${#BASH_REMATCH[1]} > ${#samples} || BASH_REMATCH[1] > samples)); then
    rm -f -- "$file"
    removed=$((removed + 1))
  fi
done
if ((removed)); then echo "removed $removed samples d_n.tga with n > $samples of an earlier bank"; fi
if [[ -n ${GLYPHCUT_SAMPLE+set} ]]; then
  printf '%s\n' "$GLYPHCUT_SAMPLE" >"$bank/$shape_file" || fail "could not write $bank/$shape_file"
  echo "samples laid by $GLYPHCUT_SAMPLE: recorded in $bank/$shape_file"
elif [[ -e $bank/$shape_file ]]; then
  rm -f -- "$bank/$shape_file"
  echo "removed the $shape_file of an earlier bank: these samples are laid over their boxes"
fi
echo "bank written to $bank: ${samples} training samples and a test image for each digit"
