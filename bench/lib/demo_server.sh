# Sourced by the client benchmarks (not run by scripts/bench, which runs bench/*.sh only).
# start_demo_server NAME [crm-server flags...]: starts crm-server with its demo data on a free
# loopback port under a private work folder, and sets `work`, `server_pid` and `url`; the server
# and the folder go away when the script exits.
start_demo_server() {
  local name=$1
  shift
  work=$(mktemp -d)
  server_pid=
  trap '[ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
  CRM_SEED_PASSWORD=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  export CRM_SEED_PASSWORD
  "$build/bin/crm-server" --host 127.0.0.1 --port 0 --data-dir "$work/server" --seed-demo --quiet \
    "$@" >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 150); do
    grep -q "listening on" "$work/server.out" 2>/dev/null && break
    sleep 0.1
  done
  url=$(sed -n 's/^crm-server listening on \(.*\)$/\1/p' "$work/server.out" | head -n 1)
  if [ -z "$url" ]; then
    echo "$name: crm-server did not start" >&2
    cat "$work/server.out" >&2
    exit 1
  fi
}
