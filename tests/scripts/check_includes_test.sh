#!/usr/bin/env bash
# scripts/check-includes on small trees: each forbidden include is caught in the folder it is
# forbidden in, allowed ones pass, and the real tree passes.
set -uo pipefail
check=${1:?path to scripts/check-includes}
repo=${2:?repository root}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# folder/file | include line | expected: pass or fail
cases=(
  'gameplay/a.cpp|#include <SDL.h>|fail'
  'gameplay/a.cpp|#include <SDL2/SDL_mixer.h>|fail'
  'content/a.h|#include "SDL_image.h"|fail'
  'service/a.cpp|  #  include <curl/curl.h>|fail'
  'screens/a.cpp|#include "box2d/box2d.h"|fail'
  'ads/a.cpp|#include <sqlite3.h>|fail'
  'gameplay/x/y.h|#include_next <sqlite3.h>|fail'
  'content/a.cpp|#include "platform/sdl/sdl_window.h"|fail'
  'gameplay/a.cpp|#include "../platform/box2d/box2d_physics.h"|fail'
  'service/a.cpp|#include "platform/curl/curl_http.h"|fail'
  'gameplay/a.cpp|#include PELKO_HEADER|fail'
  'platform/engine.cpp|#include <sqlite3.h>|fail'
  'platform/render.h|#include <SDL2/SDL.h>|fail'
  'gameplay/a.cpp|#include "platform/physics.h"|pass'
  'content/a.cpp|#include <nlohmann/json.hpp>|pass'
  'gameplay/a.cpp|#include <sdl_like_name_but_not.h>|pass'
  'platform/sdl/sdl_window.cpp|#include <SDL.h>|pass'
  'platform/sqlite/sqlite_settings.cpp|#include <sqlite3.h>|pass'
  'app/main.cpp|#include "platform/sdl/sdl_window.h"|pass'
  'gameplay/a.cpp|// #include <SDL.h> in a comment|pass'
)

for c in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$c"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")" "$tree/platform"
  printf '#pragma once\n%s\nint x;\n' "$line" >"$tree/$file"
  out=$("$check" "$tree" 2>&1)
  rc=$?
  got=pass
  [[ $rc -ne 0 ]] && got=fail
  if [[ $got != "$expected" ]]; then
    echo "FAILED: $file with '$line': expected $expected, got $got"
    echo "$out"
    status=1
  elif [[ $got == fail && $out != *"$file:2:"* ]]; then
    echo "FAILED: $file with '$line': the report does not name $file:2"
    echo "$out"
    status=1
  fi
done

if ! out=$("$check" "$repo" 2>&1); then
  echo "FAILED: the repository itself does not pass"
  echo "$out"
  status=1
fi
exit $status
