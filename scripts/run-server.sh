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

# PostgreSQL refuses to run as root: the cluster then belongs to an account of its own,
# which runs nothing else. (A shared one such as nobody would let every service running
# as it read the cluster's files and reach its socket.)
cluster_account=velmora-postgres
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u "$cluster_account" -- "$@"; else "$@"; fi
}
if [ "$(id -u)" -eq 0 ] && ! id -u "$cluster_account" >/dev/null 2>&1; then
  useradd --system --user-group --no-create-home --home-dir /nonexistent \
    --shell /usr/sbin/nologin "$cluster_account"
fi

# Only the two roles below may connect, each with its password; the passwords are made
# at the first start and kept in files only the user running this script may read.
# The server and the operator tool read theirs through libpq's password file.
secrets=$dir/secrets
superuser_pass=$secrets/superuser.pgpass
server_pass=$secrets/server.pgpass
mkdir -p "$secrets"
chmod 700 "$secrets"
new_password() { head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n'; }
passwords_made=no
for role_file in "velmora:$superuser_pass" "velmora_server:$server_pass"; do
  role=${role_file%%:*}
  file=${role_file#*:}
  if [ ! -s "$file" ]; then
    (umask 077 && echo "*:*:*:$role:$(new_password)" > "$file")
    passwords_made=yes
  fi
done
password_of() { cut -d: -f5 "$1"; }

mkdir -p "$dir/socket"
# The socket's folder is closed to every other local user as well: only the cluster's
# account (and root) may enter it.
chmod 700 "$dir/socket"
if [ "$(id -u)" -eq 0 ]; then chown -R "$cluster_account": "$dir/socket"; fi
if [ ! -f "$dir/cluster/PG_VERSION" ]; then
  rm -rf "$dir/cluster"
  mkdir -p "$dir/cluster"
  chmod 700 "$dir/cluster"
  if [ "$(id -u)" -eq 0 ]; then
    chown "$cluster_account": "$dir/cluster"
    if ! runuser -u "$cluster_account" -- test -w "$dir/cluster"; then
      echo "run-server: $dir is not reachable by the user $cluster_account; put the checkout in a folder others can enter" >&2
      exit 1
    fi
  fi
  # initdb takes the password from a file: one in the socket's closed folder, for the
  # moment it runs.
  pwfile=$dir/socket/initdb.password
  password_of "$superuser_pass" | as_owner sh -c "umask 077 && cat > '$pwfile'"
  as_owner "$pgbin/initdb" -D "$dir/cluster" -U velmora --auth=scram-sha-256 --pwfile="$pwfile" \
    -E UTF8 --locale=C >/dev/null
  rm -f "$pwfile"
elif [ "$(id -u)" -eq 0 ] && [ "$(stat -c %U "$dir/cluster")" != "$cluster_account" ]; then
  # A cluster an earlier version of this script ran as nobody.
  chown -R "$cluster_account": "$dir/cluster"
fi

# The one rule of who connects, written on every start: a cluster made by an earlier
# version of this script trusted everyone who reached its socket.
hba=$dir/cluster/pg_hba.conf
wanted_hba="# Written by scripts/run-server.sh on every start.
local all velmora,velmora_server scram-sha-256"
if [ "$passwords_made" = yes ] || [ "$(as_owner cat "$hba")" != "$wanted_hba" ]; then
  # The roles' passwords are set with the cluster stopped, in single-user mode, so no
  # connection is ever accepted without one.
  {
    echo "ALTER ROLE velmora PASSWORD '$(password_of "$superuser_pass")';"
    echo "DO \$\$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'velmora_server') THEN CREATE ROLE velmora_server LOGIN; END IF; END \$\$;"
    echo "ALTER ROLE velmora_server PASSWORD '$(password_of "$server_pass")';"
  } | as_owner "$pgbin/postgres" --single -D "$dir/cluster" -c password_encryption=scram-sha-256 postgres >/dev/null 2>&1
  printf '%s\n' "$wanted_hba" | as_owner tee "$hba" >/dev/null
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
starting=$dir/server.starting.json
trap 'rm -f "$starting"; as_owner "$pgbin/pg_ctl" stop -w -m fast -D "$dir/cluster" >/dev/null' EXIT

# Proof that nothing else connects: without a password the cluster refuses both roles,
# whoever asks, its own account included.
for role in velmora velmora_server; do
  for asker in "" "$cluster_account"; do
    if [ -n "$asker" ] && [ "$(id -u)" -ne 0 ]; then continue; fi
    if ${asker:+runuser -u "$asker" --} env PGPASSFILE=/dev/null "$pgbin/psql" -w -h "$dir/socket" -p 5432 \
      -U "$role" -d postgres -c 'SELECT 1' >/dev/null 2>&1; then
      echo "run-server: the cluster let ${asker:-this user} in as $role without a password; not starting" >&2
      exit 1
    fi
  done
done

# The server and the operator tool connect as velmora_server, which owns the database
# and nothing more; the cluster's superuser velmora is for this script only. Tables
# an earlier run made as the superuser pass to velmora_server.
PGPASSFILE=$superuser_pass "$pgbin/psql" -w -h "$dir/socket" -p 5432 -U velmora -d postgres -q -v ON_ERROR_STOP=1 >/dev/null <<'SQL'
DO $$
DECLARE
  item record;
BEGIN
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

conninfo="host=$dir/socket port=5432 user=velmora_server dbname=postgres passfile=$server_pass"
deployment=$root/config/velmora.json

setting() { sed -n "s/.*\"$1\": *\"\([^\"]*\)\".*/\1/p" "$deployment" | head -n 1; }
domain=$(setting staffEmailDomain)
staff=$("$accounts_program" --database "$conninfo" --settings "$deployment" list | cut -f1 | grep -c "@$domain\$" || true)
if [ "$staff" = 0 ]; then
  admin=$(setting mainAdminEmail)
  echo "The database has no staff account yet; making $admin, the main administrator."
  "$accounts_program" --database "$conninfo" --settings "$deployment" create "$admin" \
    --name "$(setting mainAdminDisplayName)" --verified
fi

# The settings for this port become the checkout's only once the server listens on it:
# a start that fails leaves those of the last one that worked.
cat > "$starting" <<JSON
{
  "listen": "127.0.0.1:$port",
  "tlsCertificate": "$dir/server.crt",
  "tlsKey": "$dir/server.key",
  "postgres": "$conninfo",
  "deployment": "$deployment",
  "spool": "$dir/spool"
}
JSON

block="\"server\": { \"address\": \"127.0.0.1:$port\", \"certificateAuthority\": \"$dir/server.crt\", \"callDeadlineMs\": 10000 },"
listening() {
  mv "$starting" "$dir/server.json"
  # The desktop's settings: the default ones with the server block added to "backend".
  sed "s|^\(\s*\)\"backend\": {|&\n\1  $block|" "$root/config/velmora.json" > "$dir/velmora.json"
  cat <<TEXT
Add this to the "backend" block of a desktop's settings file:

  $block

or start a desktop with the settings written for it:

  make run SETTINGS=$dir/velmora.json

Ctrl-C stops the server and PostgreSQL.
TEXT
}
"$server_program" --settings "$starting" | while IFS= read -r line; do
  echo "$line"
  case $line in "velmora-server listening on "*) listening ;; esac
done
