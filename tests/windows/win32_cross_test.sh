#!/usr/bin/env bash
# Builds every Win32-only file of the product with the MinGW-w64 cross compiler (warnings as
# errors, -Wcast-function-type included) and runs their test programs under wine64, in a private
# wine prefix and X server under the build folder. Without wine the build still has to pass, and
# the run is reported as skipped (exit code 77) with the reason.
set -euo pipefail
source=${TAVRO_SOURCE_DIR:?}
build=${TAVRO_BUILD_DIR:?}
cross="$build/windows-cross"
prefix="$build/wine-prefix"

fail() { echo "FAIL: $*"; exit 1; }

command -v x86_64-w64-mingw32-g++ >/dev/null \
  || fail "x86_64-w64-mingw32-g++ is missing (scripts/deps installs mingw-w64)"
if [ ! -f "$cross/build.ninja" ]; then
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  cmake -S "$source/tests/windows/cross" -B "$cross" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source/tests/windows/cross/mingw-w64-toolchain.cmake" \
    "${launcher[@]}" >"$build/windows-cross.configure.log" 2>&1 \
    || { cat "$build/windows-cross.configure.log"; fail "the cross build did not configure"; }
fi
cmake --build "$cross" --parallel 2 || fail "a Win32-only file did not build"
echo "built with $(x86_64-w64-mingw32-g++ --version | head -n1)"

# The Qt side of the Windows build (the Qt engine adapter, wWinMain, the Windows branches of the
# key sender and the token protector) needs Qt for Windows to build for real. Checked here for
# syntax and types against this machine's Qt 6 headers, which is as close as a Linux box gets.
qt_headers=${TAVRO_QT_HEADERS:-}
qcoro_headers=/usr/include/qcoro6
if [ -d "$qt_headers/QtWidgets" ] && [ -d "$qcoro_headers" ] && [ -f /usr/include/sodium.h ]; then
  syntax=$(mktemp -d)
  ln -s /usr/include/sodium.h /usr/include/sodium "$syntax/"
  qt_flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wcast-function-type
    -Wno-missing-field-initializers -Wno-attributes -DUNICODE -D_UNICODE -DNOMINMAX
    -I"$source/host" -I"$source/engine" -I"$source/app" -I"$qt_headers" -I"$qt_headers/QtCore"
    -I"$qt_headers/QtGui" -I"$qt_headers/QtWidgets" -I"$qt_headers/QtNetwork"
    -I"$qcoro_headers" -I"$qcoro_headers/qcoro" -I"$qcoro_headers/QCoro" -I"$syntax")
  for file in host/win32_qt_engine_view.cpp host/win32_main.cpp app/core/bridge/win_native_audio.cpp \
              app/core/session/token_protector.cpp; do
    x86_64-w64-mingw32-g++ "${qt_flags[@]}" "$source/$file" >"$syntax/log" 2>&1 \
      || { cat "$syntax/log"; rm -rf "$syntax"; fail "$file (Windows branch) does not compile"; }
  done
  rm -rf "$syntax"
  echo "Qt-side Windows files pass the syntax check"
else
  echo "note: Qt 6, QCoro or libsodium headers not found; the Qt-side Windows files were not checked"
fi

wine=""
for candidate in "$(command -v wine64 || true)" /usr/lib/wine/wine64 /usr/lib64/wine/wine64; do
  [ -n "$candidate" ] && [ -x "$candidate" ] && { wine=$candidate; break; }
done
if [ -z "$wine" ]; then
  echo "SKIP: wine64 is not installed; the Win32 files built, their tests did not run"
  exit 77
fi
wineserver="$(dirname "$wine")/wineserver"
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$wineserver" ] && WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server, large enough for a 1920 x 1080 window at 150 %.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# The prefix is made once per build folder (wine's first start is slow) with a 144-DPI screen
# and dark apps; the marker is written only when all of it worked.
if [ ! -f "$prefix/.tavro-ready" ]; then
  rm -rf "$prefix"
  echo "creating the wine prefix $prefix"
  timeout 300 "$wine" wineboot -i >/dev/null 2>&1 || fail "wineboot did not finish"
  timeout 120 "$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 144 /f \
    >/dev/null 2>&1 || fail "could not set the screen DPI"
  timeout 120 "$wine" reg add 'HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize' \
    /v AppsUseLightTheme /t REG_DWORD /d 0 /f >/dev/null 2>&1 || fail "could not set the app theme"
  touch "$prefix/.tavro-ready"
fi
# One server for all programs instead of one start each.
"$wineserver" -p10 2>/dev/null || true

run() { # run <expected exit code> <program> [arguments...]
  local expected=$1 program=$2
  shift 2
  local code=0
  timeout 90 "$wine" "$cross/$program.exe" "$@" >"$work/$program.out" 2>"$work/$program.err" || code=$?
  cat "$work/$program.out"
  if [ "$code" -ne "$expected" ]; then
    cat "$work/$program.err"
    fail "$program $* exited with $code, expected $expected"
  fi
}

run 0 host_rules_win_test
run 0 dpapi_win_test
run 0 user32_keys_win_test
run 0 host_window_smoke run 144 "Zürich" "C:\\Users\\José"
run 1 host_window_smoke no-view
tr -d '\r' <"$work/host_window_smoke.err" | grep -qx "Failed to create view controller\." \
  || fail "no 'Failed to create view controller.' on standard error"
echo "all Win32 tests passed under $("$wine" --version 2>/dev/null || echo wine)"
