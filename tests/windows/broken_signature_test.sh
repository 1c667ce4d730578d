#!/usr/bin/env bash
# A Win32 function looked up with a wrong signature must not build. Each case copies a real
# Win32-only file, breaks one lookup the way a slip would, and compiles it with the flags of the
# cross build: the original has to compile, every broken copy has to fail with the expected
# diagnostic.
set -euo pipefail
source=${TAVRO_SOURCE_DIR:?}
command -v x86_64-w64-mingw32-g++ >/dev/null \
  || { echo "FAIL: x86_64-w64-mingw32-g++ is missing (scripts/deps installs mingw-w64)"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(-std=c++20 -fsyntax-only -Wall -Wextra -Wpedantic -Werror -Wcast-function-type
       -Wno-missing-field-initializers -DUNICODE -D_UNICODE -DNOMINMAX
       -I"$source/app" -I"$source/host")
failures=0

compiles() { x86_64-w64-mingw32-g++ "${flags[@]}" "$1" >"$work/log" 2>&1; }

# check <name> <file> <python replace: old> <new> <diagnostic expected>
check() {
  local name=$1 file=$2 old=$3 new=$4 diagnostic=$5
  local copy
  copy="$work/$(basename "$file")"
  python3 - "$source/$file" "$copy" "$old" "$new" <<'PY' || { echo "FAIL $name: the line to break is gone from $file"; failures=$((failures + 1)); return; }
import sys
source, copy, old, new = sys.argv[1:]
text = open(source, encoding='utf-8').read()
if text.count(old) != 1:
    sys.exit(1)
open(copy, 'w', encoding='utf-8').write(text.replace(old, new))
PY
  if compiles "$copy"; then
    echo "FAIL $name: the broken copy compiled"
    failures=$((failures + 1))
  elif ! grep -q -- "$diagnostic" "$work/log"; then
    echo "FAIL $name: failed, but not with \"$diagnostic\":"
    head -n 20 "$work/log"
    failures=$((failures + 1))
  else
    echo "ok $name: rejected ($(grep -m1 -o -- "$diagnostic" "$work/log"))"
  fi
}

for file in app/core/bridge/platform/user32_keys_win.cpp host/win32_window.cpp; do
  if compiles "$source/$file"; then
    echo "ok $file compiles as it is"
  else
    echo "FAIL $file does not compile as it is:"; cat "$work/log"; failures=$((failures + 1))
  fi
done

check "keybd_event missing its extra-information argument" \
  app/core/bridge/platform/user32_keys_win.cpp \
  "using KeybdEvent = void WINAPI(BYTE, BYTE, DWORD, ULONG_PTR);" \
  "using KeybdEvent = void WINAPI(BYTE, BYTE, DWORD);" \
  "keybd_event must be called with the signature user32 exports"
check "keybd_event with a 32-bit extra-information argument" \
  app/core/bridge/platform/user32_keys_win.cpp \
  "using KeybdEvent = void WINAPI(BYTE, BYTE, DWORD, ULONG_PTR);" \
  "using KeybdEvent = void WINAPI(BYTE, BYTE, DWORD, DWORD);" \
  "keybd_event must be called with the signature user32 exports"
check "GetProcAddress cast straight to the function type" \
  app/core/bridge/platform/user32_keys_win.cpp \
  "reinterpret_cast<void (*)()>(GetProcAddress(_module, \"keybd_event\"))" \
  "GetProcAddress(_module, \"keybd_event\")" \
  "cast-function-type"
check "EnableNonClientDpiScaling typed by hand, wrongly" \
  host/win32_window.cpp \
  "procAddress<decltype(::EnableNonClientDpiScaling)>" \
  "procAddress<BOOL WINAPI(HWND, UINT)>" \
  "too few arguments"
check "GetDpiForMonitor typed by hand with a DPI result" \
  host/win32_window.cpp \
  "procAddress<decltype(::GetDpiForMonitor)>" \
  "procAddress<UINT WINAPI(HMONITOR)>" \
  "too many arguments"

[ "$failures" -eq 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "every broken signature was rejected"
