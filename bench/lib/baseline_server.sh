# Sourced by the crm-server benchmarks that compare with the server as it was before its HTTP
# stack and worker pool (commit 642fd31, Qt HTTP Server on one thread).

baseline_commit=642fd31

# baseline_crm_server: prints the path of that server's binary, building it from git the first time
# into <build>/bench-baseline/<commit> (a Release build of the crm-server target only; a few
# minutes), so every later run reuses it.
baseline_crm_server() {
  local root=${TAVRO_SOURCE_DIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
  local dir="$build/bench-baseline/$baseline_commit"
  local binary="$dir/build/bin/crm-server"
  if [ ! -x "$binary" ]; then
    echo "building the baseline crm-server ($baseline_commit) once into $dir" >&2
    rm -rf "$dir/source"
    mkdir -p "$dir/source"
    git -C "$root" archive "$baseline_commit" | tar -x -C "$dir/source" || return 1
    cmake -S "$dir/source" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null || return 1
    cmake --build "$dir/build" --target crm-server >/dev/null || return 1
  fi
  echo "$binary"
}
