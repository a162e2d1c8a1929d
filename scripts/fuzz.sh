#!/usr/bin/env bash
# libFuzzer runs over the import readers and the core's single entry, built with clang and the
# address and undefined-behaviour sanitizers into build/fuzz/.
#
#   scripts/fuzz.sh            each target for 20 s (the bounded run ./test makes)
#   scripts/fuzz.sh 600        each target for 10 minutes
#   scripts/fuzz.sh 600 leer_xlsx   one target
#
# Seeds: what the core's import tests read, written by them into build/fuzz/semillas/<kind>/, and
# the hand-written ones of core/fuzz/semillas/<kind>/.  What a run finds worth keeping goes to
# build/fuzz/corpus/<target>/, so a later run starts from there.  A crash leaves its input in
# build/fuzz/ and the script fails.  Without clang's fuzzer runtime it says so and ends with 77.
set -euo pipefail
cd "$(dirname "$0")/.."
SEGUNDOS="${1:-20}"
SOLO="${2:-}"
CXX="${CXX_FUZZ:-clang++-14}"
JOBS=${JOBS:-$(nproc)}
SALIDA=build/fuzz
OBJETIVOS=(leer_csv leer_xlsx llamar)
if [[ ! "$SEGUNDOS" =~ ^[0-9]+$ || ( -n "$SOLO" && ! " ${OBJETIVOS[*]} " =~ " $SOLO " ) ]]; then
  echo "Uso: scripts/fuzz.sh [segundos] [$(IFS='|'; echo "${OBJETIVOS[*]}")]" >&2
  exit 2
fi
mkdir -p "$SALIDA/obj"
BANDERAS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Icore/include -fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=undefined)

# The runtime comes with clang in a package of its own (libclang-rt-14-dev, which
# scripts/instalar.sh installs); only when a one-line target cannot be linked is the run skipped.
sonda="$SALIDA/sonda"
if ! echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' |
  "$CXX" -x c++ - "${BANDERAS[@]/fuzzer-no-link/fuzzer}" -o "$sonda" 2>"$sonda.log"; then
  echo "fuzz: omitido, $CXX no enlaza con el runtime de libFuzzer (-fsanitize=fuzzer):"
  head -3 "$sonda.log"
  exit 77
fi

# The seeds the tests make: the import test writes every input it reads.
semillas="$SALIDA/semillas"
if [[ ! -f build/nativo/build.ninja ]]; then
  cmake -S . -B build/nativo -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
flock /tmp/quelmo-construir.lock cmake --build build/nativo --target nucleo_importar_test -j "$JOBS" >/dev/null
QUELMO_SEMILLAS="$semillas" build/nativo/core/nucleo_importar_test --gtest_filter='Semillas.*' >/dev/null

# The readers need only their own module and the record readers; llamar() reaches every module.
fuentes() {
  if [[ $1 == llamar ]]; then
    for f in core/src/*.cpp; do basename "${f%.cpp}"; done
  else
    echo importar lector
  fi
}

# The core's sources an object each, rebuilt (in parallel) when they or any header changed.
cabecera_mas_nueva=$(ls -t core/include/quelmo/*.hpp core/src/*.hpp core/src/modulos.def | head -1)
declare -A hace_falta=()
for objetivo in "${OBJETIVOS[@]}"; do
  [[ -n "$SOLO" && "$SOLO" != "$objetivo" ]] && continue
  for f in $(fuentes "$objetivo"); do hace_falta[$f]=1; done
done
viejos=()
for f in "${!hace_falta[@]}"; do
  obj="$SALIDA/obj/$f.o"
  if [[ ! -f "$obj" || "core/src/$f.cpp" -nt "$obj" || "$cabecera_mas_nueva" -nt "$obj" ]]; then viejos+=("$f"); fi
done
if [[ ${#viejos[@]} -gt 0 ]]; then
  printf '%s\n' "${viejos[@]}" | flock /tmp/quelmo-construir.lock \
    xargs -P "$JOBS" -I{} "$CXX" "${BANDERAS[@]}" -c core/src/{}.cpp -o "$SALIDA/obj/{}.o"
fi

declare -A SEMILLAS=([leer_csv]=csv [leer_xlsx]=xlsx [llamar]=llamar)
for objetivo in "${OBJETIVOS[@]}"; do
  [[ -n "$SOLO" && "$SOLO" != "$objetivo" ]] && continue
  objetos=()
  for f in $(fuentes "$objetivo"); do objetos+=("$SALIDA/obj/$f.o"); done
  flock /tmp/quelmo-construir.lock "$CXX" "${BANDERAS[@]/fuzzer-no-link/fuzzer}" "core/fuzz/$objetivo.cpp" "${objetos[@]}" -o "$SALIDA/$objetivo"
  corpus="$SALIDA/corpus/$objetivo"
  clase=${SEMILLAS[$objetivo]}
  mkdir -p "$corpus" "$semillas/$clase"
  echo "fuzz: $objetivo durante $SEGUNDOS s"
  estado=0
  "$SALIDA/$objetivo" "$corpus" "$semillas/$clase" "core/fuzz/semillas/$clase" \
    -max_total_time="$SEGUNDOS" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$SALIDA/$objetivo-" -print_final_stats=1 > "$SALIDA/$objetivo.log" 2>&1 || estado=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$SALIDA/$objetivo.log" || true
  if [[ $estado -ne 0 ]]; then
    tail -40 "$SALIDA/$objetivo.log"
    echo "fuzz: $objetivo ha fallado; la entrada está en $SALIDA/$objetivo-*"
    exit 1
  fi
done
