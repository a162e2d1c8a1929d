#!/usr/bin/env bash
# A private PostgreSQL cluster for the tests and benchmarks, in a folder of its own:
#   scripts/postgresql.sh arrancar CARPETA   creates the cluster (initdb) and starts it on a free
#                                            loopback port; writes CARPETA/conexion, the
#                                            postgresql:// address (with its password, mode 0600)
#   scripts/postgresql.sh parar CARPETA      stops it and removes the folder
# Runs that overlap on one folder (two ctest runs of one build) share the cluster: each arrancar
# counts one user, each parar one less, and only the last stops it. A cluster left running by an
# interrupted run is reused.
# PostgreSQL refuses to run as root: under root the cluster runs as the "postgres" user (or
# "nobody"). Only local connections: the socket in a 0700 folder and 127.0.0.1 with a password.
set -euo pipefail

accion=${1:-}
carpeta=${2:-}
if [ -z "$accion" ] || [ -z "$carpeta" ]; then
  echo "Uso: scripts/postgresql.sh arrancar|parar CARPETA" >&2
  exit 2
fi

bin=""
for d in /usr/lib/postgresql/*/bin; do
  [ -x "$d/pg_ctl" ] && bin=$d
done
if [ -z "$bin" ]; then
  echo "No encuentro PostgreSQL (pg_ctl). Instálalo con scripts/instalar.sh (paquete postgresql)." >&2
  exit 1
fi

usuario=""
if [ "$(id -u)" -eq 0 ]; then
  if id postgres >/dev/null 2>&1; then usuario=postgres; else usuario=nobody; fi
fi
# The lock's descriptor (9) is closed for them: the server would otherwise hold it for its life.
como() {
  if [ -n "$usuario" ]; then runuser -u "$usuario" -- "$@" 9>&-; else "$@" 9>&-; fi
}

parar() {
  if [ -f "$carpeta/datos/postmaster.pid" ]; then
    como "$bin/pg_ctl" -D "$carpeta/datos" -m fast -w stop >/dev/null 2>&1 ||
      como "$bin/pg_ctl" -D "$carpeta/datos" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$carpeta"
}

# The count of users lives beside the folder, under a lock, so two runs never both start it.
exec 9>"$carpeta.cerrojo"
flock 9
usuarios=$(cat "$carpeta.usuarios" 2>/dev/null || echo 0)

case "$accion" in
  parar)
    usuarios=$((usuarios > 0 ? usuarios - 1 : 0))
    echo "$usuarios" >"$carpeta.usuarios"
    if [ "$usuarios" -eq 0 ]; then
      parar
      rm -f "$carpeta.usuarios"
    fi
    ;;
  arrancar)
    if [ -s "$carpeta/conexion" ] && [ -f "$carpeta/datos/postmaster.pid" ] &&
      como "$bin/pg_ctl" -D "$carpeta/datos" status >/dev/null 2>&1; then
      echo $((usuarios + 1)) >"$carpeta.usuarios"
      echo "PostgreSQL ya en marcha ($carpeta)"
      exit 0
    fi
    parar  # what an interrupted run left behind
    echo 1 >"$carpeta.usuarios"
    mkdir -p "$carpeta"
    chmod 0700 "$carpeta"
    clave=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
    umask 077
    printf '%s\n' "$clave" >"$carpeta/clave"
    mkdir -p "$carpeta/socket"
    [ -n "$usuario" ] && chown -R "$usuario" "$carpeta"
    como "$bin/initdb" -D "$carpeta/datos" -U quelmo --pwfile="$carpeta/clave" --auth-local=trust \
      --auth-host=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$carpeta/initdb.txt" 2>&1 || {
      cat "$carpeta/initdb.txt" >&2
      exit 1
    }
    rm -f "$carpeta/clave"
    # A free loopback port: the first of a few random ones that nothing answers on.
    puerto=""
    for _ in $(seq 1 50); do
      p=$((20000 + RANDOM % 40000))
      if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
        puerto=$p
        break
      fi
    done
    [ -n "$puerto" ] || { echo "No encuentro un puerto libre para PostgreSQL." >&2; exit 1; }
    como "$bin/pg_ctl" -D "$carpeta/datos" -l "$carpeta/registro.txt" -w -t 60 \
      -o "-c listen_addresses=127.0.0.1 -c port=$puerto -c unix_socket_directories=$carpeta/socket -c max_connections=300" \
      start >/dev/null || {
      cat "$carpeta/registro.txt" >&2
      exit 1
    }
    printf 'postgresql://quelmo:%s@127.0.0.1:%s/postgres\n' "$clave" "$puerto" >"$carpeta/conexion"
    [ -n "$usuario" ] && chown "$usuario" "$carpeta/conexion"
    echo "PostgreSQL en 127.0.0.1:$puerto ($carpeta)"
    ;;
  *)
    echo "Uso: scripts/postgresql.sh arrancar|parar CARPETA" >&2
    exit 2
    ;;
esac
