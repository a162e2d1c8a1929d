#!/usr/bin/env bash
# Builds what is stale, every step incremental: the page assets, the rule core as WebAssembly,
# then the native programs. What to build is the one argument:
#   scripts/construir.sh              everything: the program, every test and the benchmarks
#   scripts/construir.sh programa     what ./run runs: pages, core module, server, desktop program
#   scripts/construir.sh core|servidor|escritorio|node|navegador   what that test layer needs
# JOBS=n sets the parallel jobs (default: every processor).
set -euo pipefail
cd "$(dirname "$0")/.."

que=${1:-todo}
case "$que" in
  todo)       wasm=1; nativos=(all) ;;
  programa)   wasm=1; nativos=(quelmo-servidor quelmo-escritorio) ;;
  core)       wasm=0; nativos=(nucleo_pruebas) ;;
  servidor)   wasm=0; nativos=(quelmo-servidor quelmo_servidor_pruebas) ;;
  escritorio) wasm=1; nativos=(quelmo-escritorio escritorio_pruebas quelmo-servidor) ;;
  node)       wasm=1; nativos=() ;;
  navegador)  wasm=1; nativos=(quelmo-servidor) ;;
  *)
    echo "Uso: scripts/construir.sh [programa|core|servidor|escritorio|node|navegador]" >&2
    exit 2
    ;;
esac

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

# WebAssembly first: the desktop program carries the page set, module included.
if [ "$wasm" = 1 ]; then
  if [ ! -f build/wasm/build.ninja ]; then
    cmake -S . -B build/wasm -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/wasi.cmake" >/dev/null
  fi
  cmake --build build/wasm -j "$JOBS"
fi

if [ ${#nativos[@]} -gt 0 ]; then
  if [ ! -f build/nativo/build.ninja ]; then
    cmake -S . -B build/nativo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build build/nativo -j "$JOBS" --target "${nativos[@]}"
fi
