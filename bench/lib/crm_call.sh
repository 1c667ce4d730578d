# Sourced by the crm-server benchmarks (not run by scripts/bench, which runs bench/*.sh only).

# bench_workspace: a private folder `work` and a list `pids`; at exit the processes in the list are
# stopped and the folder removed.
bench_workspace() {
  work=$(mktemp -d)
  pids=()
  trap 'for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
        wait 2>/dev/null || true
        rm -rf "$work"' EXIT
}

# bench_start NAME TARGET...: builds the targets, checks that wrk is there, and makes the
# workspace (see bench_workspace).
bench_start() {
  local name=$1
  shift
  cmake --build "$build" --target "$@" >/dev/null
  command -v wrk >/dev/null || { echo "$name: wrk is not installed"; exit 1; }
  bench_workspace
}

# ratio A B: A / B with two decimals (0 when B is 0). below V T / at_least V T: comparisons of
# decimal numbers, as exit statuses.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
below() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v < t) }'; }
at_least() { awk -v v="$1" -v t="$2" 'BEGIN { exit !(v >= t) }'; }

# url_of NAME LOG: prints the URL of a server's "listening on" line once it is in LOG.
url_of() {
  local name=$1 log=$2 found
  for _ in $(seq 1 150); do
    found=$(grep -o 'listening on [^ ]*' "$log" | head -n1 | cut -d' ' -f3 || true)
    if [ -n "$found" ]; then echo "$found"; return 0; fi
    sleep 0.1
  done
  echo "$name: server did not start:" >&2
  cat "$log" >&2
  return 1
}

# start_crm_with_call NAME [PREFIX...] -- [FLAGS...]: starts crm-server with its demo data through
# PREFIX (e.g. a taskset pinning; it must exec the server so that crm_pid names it), signs the
# first demo agent in and registers a companion call. Sets crm_pid, url, token and call.
# CRM_PROGRAM names another server binary (an older build); CRM_TAG keeps a second server's log
# and data apart from the first's.
start_crm_with_call() {
  local name=$1 prefix=() tag=${CRM_TAG:-crm} data
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do prefix+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  data="$work/data"
  [ "$tag" = crm ] || data="$work/$tag-data"
  if [ -z "${CRM_SEED_PASSWORD:-}" ]; then
    CRM_SEED_PASSWORD="bench-$RANDOM-$RANDOM-$RANDOM"
    export CRM_SEED_PASSWORD
  fi
  "${prefix[@]}" "${CRM_PROGRAM:-$build/bin/crm-server}" --port 0 --data-dir "$data" --seed-demo \
    --quiet "$@" >"$work/$tag.log" 2>&1 &
  crm_pid=$!
  pids+=("$crm_pid")
  url=$(url_of "$name" "$work/$tag.log") || exit 1
  token=$(sign_in "$url" agent@tavro.test) || { echo "$name: sign-in failed"; exit 1; }
  call=$(curl -sf -X POST "$url/api/v1/calls/initiate" -H 'Content-Type: application/json' \
    -H "Authorization: Bearer $token" \
    -d '{"source":"direct_mobile_relay","lead_id":1,"phone_number":"+44 7700 900001"}' |
    sed -n 's/.*"call_attempt_id":\([0-9]*\).*/\1/p')
  [ -n "$call" ] || { echo "$name: call registration failed"; exit 1; }
}

# sign_in URL EMAIL: prints the bearer token of a demo agent (the seed password), or fails.
sign_in() {
  local found
  found=$(curl -sf -X POST "$1/api/v1/auth/login" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$2\",\"password\":\"$CRM_SEED_PASSWORD\"}" |
    sed -n 's/.*"token":"\([^"]*\)".*/\1/p')
  [ -n "$found" ] && echo "$found"
}

# wrk_summary: reads wrk --latency output and prints "requests/s p99-ms errors" (errors: non-2xx
# answers and socket errors, timeouts included).
wrk_summary() {
  awk 'BEGIN { errors = 0; p99 = "-"; rps = 0 }
       /^Requests\/sec:/ { rps = $2 }
       $1 == "99%" { v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[a-z]+$/, "", v);
         if (u == "us") v /= 1000; else if (u == "s") v *= 1000; else if (u == "m") v *= 60000;
         p99 = sprintf("%.2f", v) }
       /Non-2xx or 3xx responses/ { errors += $NF }
       /Socket errors/ { gsub(/,/, ""); errors += $4 + $6 + $8 + $10 }
       END { print rps, p99, errors }'
}

# pin_cores N: sets server_pin to run a command on the last N cores (when the machine has more than
# N) and client_pin on the others (when at least two are left), so that the load generator does not
# take the server's time; empty prefixes otherwise. Prefixes, not functions: a function run in the
# background would leave $! naming a subshell, not the server.
pin_cores() {
  local n=$1 cores
  cores=$(nproc)
  server_pin=() client_pin=()
  [ "$cores" -gt "$n" ] && server_pin=(taskset -c "$((cores - n))-$((cores - 1))")
  [ "$cores" -ge "$((n + 2))" ] && client_pin=(taskset -c "0-$((cores - n - 1))")
  return 0
}
