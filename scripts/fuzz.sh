#!/usr/bin/env bash
# libFuzzer runs over the import readers and the core's single entry, built with clang and the
# address and undefined-behaviour sanitizers into build/fuzz/.
#
#   scripts/fuzz.sh            each target for 20 s (the bounded run)
#   scripts/fuzz.sh 600        each target for 10 minutes
#   scripts/fuzz.sh 600 leer_xlsx   one target
#
# Seeds live in core/fuzz/semillas/<kind>/; what a run finds worth keeping goes to
# build/fuzz/corpus/<target>/, so a later run starts from there.  A crash leaves its input in
# build/fuzz/ and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
SEGUNDOS="${1:-20}"
SOLO="${2:-}"
CXX="${CXX_FUZZ:-clang++-14}"
SALIDA=build/fuzz
mkdir -p "$SALIDA/obj"
BANDERAS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -Icore/include -fsanitize=fuzzer-no-link,address,undefined
  -fno-sanitize-recover=undefined)

# The core's sources an object each, rebuilt when they or any header changed.
cabecera_mas_nueva=$(ls -t core/include/quelmo/*.hpp core/src/*.hpp core/src/modulos.def | head -1)
objeto() {
  local fuente="core/src/$1.cpp" obj="$SALIDA/obj/$1.o"
  if [[ ! -f "$obj" || "$fuente" -nt "$obj" || "$cabecera_mas_nueva" -nt "$obj" ]]; then
    flock /tmp/quelmo-construir.lock "$CXX" "${BANDERAS[@]}" -c "$fuente" -o "$obj"
  fi
  echo "$obj"
}
# The readers need only their own module and the record readers; llamar() reaches every module.
fuentes() {
  if [[ $1 == llamar ]]; then
    for f in core/src/*.cpp; do basename "${f%.cpp}"; done
  else
    echo importar lector
  fi
}

declare -A SEMILLAS=([leer_csv]=csv [leer_xlsx]=xlsx [llamar]=llamar)
for objetivo in leer_csv leer_xlsx llamar; do
  [[ -n "$SOLO" && "$SOLO" != "$objetivo" ]] && continue
  objetos=()
  for f in $(fuentes "$objetivo"); do objetos+=("$(objeto "$f")"); done
  flock /tmp/quelmo-construir.lock "$CXX" "${BANDERAS[@]/fuzzer-no-link/fuzzer}" "core/fuzz/$objetivo.cpp" "${objetos[@]}" -o "$SALIDA/$objetivo"
  corpus="$SALIDA/corpus/$objetivo"
  mkdir -p "$corpus"
  echo "fuzz: $objetivo durante $SEGUNDOS s"
  estado=0
  "$SALIDA/$objetivo" "$corpus" "core/fuzz/semillas/${SEMILLAS[$objetivo]}" \
    -max_total_time="$SEGUNDOS" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$SALIDA/$objetivo-" -print_final_stats=1 > "$SALIDA/$objetivo.log" 2>&1 || estado=$?
  grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY)' "$SALIDA/$objetivo.log" || true
  if [[ $estado -ne 0 ]]; then
    tail -40 "$SALIDA/$objetivo.log"
    echo "fuzz: $objetivo ha fallado; la entrada está en $SALIDA/$objetivo-*"
    exit 1
  fi
done
