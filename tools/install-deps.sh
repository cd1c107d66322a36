#!/usr/bin/env bash
# Installs the Debian packages that a fresh machine lacks, before anything is
# built. Quiet when nothing is missing.
#
# Usage: tools/install-deps.sh [build | test | ci]   (default: build)
#   build  what building and running both programs and the demo need
#          (make build, make demo); the default configuration builds the
#          tests too, so GoogleTest is here
#   test   that and what the tests use besides (make test): Google Benchmark
#          and Eigen for the benchmarks that make test builds, Pillow, the
#          independent image writer of the image file tests, and strace, which
#          stops a network save at each of its system calls
#   ci     that and what .ci/run uses besides: clang with libFuzzer for the
#          fuzz stage, valgrind for its memcheck
#
# As root it runs apt-get itself; otherwise through `sudo -n` (sudo that needs
# no password). When neither can be had it prints the exact command to run
# and exits 1. Exit 0 when everything is installed, 1 when something could not be.
# Only bash builtins and the commands dpkg, id, sudo and apt-get are used.
set -euo pipefail

build=(cmake ninja-build g++ make pkg-config libhwy-dev libpng-dev libjpeg-dev zlib1g-dev
       libexif-dev nlohmann-json3-dev libgtest-dev python3)
test=(libbenchmark-dev libeigen3-dev python3-pil strace)
ci=(clang libclang-rt-14-dev valgrind)

say() { printf 'install-deps: %s\n' "$*" >&2; }

case ${1:-build} in
  build) wanted=("${build[@]}") ;;
  test) wanted=("${build[@]}" "${test[@]}") ;;
  ci) wanted=("${build[@]}" "${test[@]}" "${ci[@]}") ;;
  *)
    say "grupo desconhecido: \"$1\" (use build, test ou ci)"
    exit 2
    ;;
esac

if ! command -v dpkg >/dev/null 2>&1; then
  say "dpkg nao encontrado: este nao e um sistema Debian; instale a mao: ${wanted[*]}"
  exit 0
fi

installed() {
  local status
  status=$(dpkg -s "$1" 2>/dev/null) || return 1
  [[ $status == *"Status: install ok installed"* ]]
}

missing=()
for package in "${wanted[@]}"; do
  installed "$package" || missing+=("$package")
done
((${#missing[@]})) || exit 0

# as_root COMMAND...: runs it as root, directly or through sudo -n.
if [[ $(id -u) == 0 ]]; then
  as_root() { DEBIAN_FRONTEND=noninteractive "$@"; }
elif command -v sudo >/dev/null 2>&1 && sudo -n true >/dev/null 2>&1; then
  as_root() { sudo -n DEBIAN_FRONTEND=noninteractive "$@"; }
else
  say "faltam os pacotes: ${missing[*]}"
  say "sem root e sem sudo sem senha; instale-os com:"
  if command -v sudo >/dev/null 2>&1; then
    printf '  sudo apt-get update && sudo apt-get install -y %s\n' "${missing[*]}" >&2
  else
    printf "  su -c 'apt-get update && apt-get install -y %s'\n" "${missing[*]}" >&2
  fi
  exit 1
fi

say "instalando: ${missing[*]}"
# apt-get's own lines go to standard error with the messages.
if ! as_root apt-get update -qq >&2 || ! as_root apt-get install -y -qq "${missing[@]}" >&2; then
  say "apt-get falhou; os pacotes que faltam: ${missing[*]}"
  exit 1
fi
