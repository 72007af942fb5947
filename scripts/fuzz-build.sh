#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/) in ./build-fuzz with clang, only them, so that a target
# that no longer compiles or links is seen. Skipped, with a word, where clang++ or its fuzzer
# runtime (libclang-rt-*-dev) is missing.
# With MIREL_FUZZ_INSTALL=1 (CI) clang and its runtime are installed first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${MIREL_FUZZ_INSTALL:-0}" = 1 ]; then
  missing=()
  for p in clang libclang-rt-14-dev; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO=sudo
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
fi
if ! command -v clang++ >/dev/null; then
  echo "fuzz-build: clang++ is not installed; fuzz targets not built"
  exit 0
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
  >"$probe/t.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/t.cpp" -o "$probe/t" 2>/dev/null; then
  echo "fuzz-build: clang++ cannot link -fsanitize=fuzzer (libclang-rt-dev missing); fuzz targets not built"
  exit 0
fi
build_dir=${MIREL_FUZZ_BUILD_DIR:-build-fuzz}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DMIREL_FUZZ=ON -DMIREL_BENCH=OFF -DMIREL_SHELL=OFF \
  -DMIREL_WERROR=ON >/dev/null
cmake --build "$build_dir" --target fuzz_targets -j"$(nproc)"
