#!/usr/bin/env bash
# Starts a private PostgreSQL cluster in build/server and one velmora-server on the
# loopback address with a certificate made for it, then prints the "backend.server"
# block a desktop needs and writes a desktop settings file holding it. Ctrl-C stops
# the server and the cluster.
# The server starts only once the database has a staff account: on the first run the
# main administrator's account of config/velmora.json is made, with a password typed here.
# Usage: scripts/run-server.sh PATH-TO-velmora-server PATH-TO-velmora-accounts
set -euo pipefail

server_program=$1
accounts_program=$2
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build/server
pgbin=/usr/lib/postgresql/15/bin
port=${SERVER_PORT:-7543}

# PostgreSQL refuses to run as root: the cluster belongs to an unprivileged user then.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

mkdir -p "$dir/socket"
# The cluster trusts whoever reaches its socket, so the socket's folder is closed to
# every other local user: only the cluster's owner (and root) may enter it.
chmod 700 "$dir/socket"
if [ "$(id -u)" -eq 0 ]; then chown nobody: "$dir/socket"; fi
if [ ! -f "$dir/cluster/PG_VERSION" ]; then
  rm -rf "$dir/cluster"
  mkdir -p "$dir/cluster"
  chmod 700 "$dir/cluster"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody: "$dir/cluster"
    if ! runuser -u nobody -- test -w "$dir/cluster"; then
      echo "run-server: $dir is not reachable by the user nobody; put the checkout in a folder others can enter" >&2
      exit 1
    fi
  fi
  as_owner "$pgbin/initdb" -D "$dir/cluster" -U velmora --auth=trust -E UTF8 --locale=C >/dev/null
fi

# One server per checkout: a second `make server` would find the cluster running.
if as_owner "$pgbin/pg_ctl" status -D "$dir/cluster" >/dev/null 2>&1; then
  echo "run-server: a server already runs on this checkout's database ($dir/cluster);" \
    "stop it with Ctrl-C in its terminal first, or start another checkout's" >&2
  exit 1
fi
# The cluster listens on a socket in its own folder only, never on a network port.
log=$dir/socket/postgres.log
if ! as_owner "$pgbin/pg_ctl" start -w -D "$dir/cluster" -l "$log" \
  -o "-c listen_addresses= -k $dir/socket -p 5432 -c unix_socket_permissions=0700" >/dev/null 2>&1; then
  echo "run-server: PostgreSQL did not start; the end of its log, $log:" >&2
  as_owner tail -n 15 "$log" >&2 || true
  exit 1
fi
trap 'as_owner "$pgbin/pg_ctl" stop -w -m fast -D "$dir/cluster" >/dev/null' EXIT

# The server and the operator tool connect as velmora_server, which owns the database
# and nothing more; the cluster's superuser velmora is for this script only. Tables
# an earlier run made as the superuser pass to velmora_server.
"$pgbin/psql" -h "$dir/socket" -p 5432 -U velmora -d postgres -q -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
DO $$
DECLARE
  item record;
BEGIN
  IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velmora_server') THEN
    CREATE ROLE velmora_server LOGIN;
  END IF;
  FOR item IN SELECT tablename FROM pg_tables WHERE schemaname = 'public' AND tableowner <> 'velmora_server' LOOP
    EXECUTE format('ALTER TABLE public.%I OWNER TO velmora_server', item.tablename);
  END LOOP;
  FOR item IN SELECT p.oid::regprocedure AS signature FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
              WHERE n.nspname = 'public' AND pg_get_userbyid(p.proowner) <> 'velmora_server' LOOP
    EXECUTE format('ALTER FUNCTION %s OWNER TO velmora_server', item.signature);
  END LOOP;
END
$$;
ALTER DATABASE postgres OWNER TO velmora_server;
SQL

if [ ! -f "$dir/server.crt" ]; then
  (umask 077 && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/server.key" -out "$dir/server.crt" -days 365 -subj /CN=localhost \
    -addext "subjectAltName=IP:127.0.0.1,DNS:localhost" 2>/dev/null)
  # The certificate is public; only its key is private.
  chmod 644 "$dir/server.crt"
fi

conninfo="host=$dir/socket port=5432 user=velmora_server dbname=postgres"
deployment=$root/config/velmora.json
cat > "$dir/server.json" <<JSON
{
  "listen": "127.0.0.1:$port",
  "tlsCertificate": "$dir/server.crt",
  "tlsKey": "$dir/server.key",
  "postgres": "$conninfo",
  "deployment": "$deployment",
  "spool": "$dir/spool"
}
JSON

setting() { sed -n "s/.*\"$1\": *\"\([^\"]*\)\".*/\1/p" "$deployment" | head -n 1; }
domain=$(setting staffEmailDomain)
staff=$("$accounts_program" --database "$conninfo" --settings "$deployment" list | cut -f1 | grep -c "@$domain\$" || true)
if [ "$staff" = 0 ]; then
  admin=$(setting mainAdminEmail)
  echo "The database has no staff account yet; making $admin, the main administrator."
  "$accounts_program" --database "$conninfo" --settings "$deployment" create "$admin" \
    --name "$(setting mainAdminDisplayName)" --verified
fi

block="\"server\": { \"address\": \"127.0.0.1:$port\", \"certificateAuthority\": \"$dir/server.crt\", \"callDeadlineMs\": 10000 },"
# The desktop's settings: the default ones with the server block added to "backend".
sed "s|^\(\s*\)\"backend\": {|&\n\1  $block|" "$root/config/velmora.json" > "$dir/velmora.json"

cat <<TEXT
Add this to the "backend" block of a desktop's settings file:

  $block

or start a desktop with the settings written for it:

  make run SETTINGS=$dir/velmora.json

Ctrl-C stops the server and PostgreSQL.
TEXT
"$server_program" --settings "$dir/server.json"
