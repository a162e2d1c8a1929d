#!/usr/bin/env bash
# Builds what is stale: the page assets, the rule core as WebAssembly, then the native programs.
# Used by ./run and ./test; every step is incremental.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/instalar.sh

# Type faces come from npm and are copied next to the pages, which load them from their own origin.
mkdir -p web/assets/fonts
for f in \
  node_modules/@fontsource-variable/inter/files/inter-latin-wght-normal.woff2 \
  node_modules/@fontsource/instrument-serif/files/instrument-serif-latin-400-normal.woff2 \
  node_modules/@fontsource/instrument-serif/files/instrument-serif-latin-400-italic.woff2; do
  cp -u "$f" web/assets/fonts/
done

JOBS=${JOBS:-$(nproc)}

# WebAssembly first: the desktop shell embeds the page set, module included.
if [ ! -f build/wasm/build.ninja ]; then
  cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/wasi.cmake" >/dev/null
fi
cmake --build build/wasm -j "$JOBS"

if [ ! -f build/nativo/build.ninja ]; then
  cmake -S . -B build/nativo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build/nativo -j "$JOBS"
