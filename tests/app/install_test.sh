#!/usr/bin/env bash
# Installs into a private home, checks the pelko:// registration and that the installed game runs
# from another folder, then uninstalls and checks nothing is left.
#   install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src="$1"
build="$2"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME="$tmp/home"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_DIRS="$tmp/system"
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION GNOME_DESKTOP_SESSION_ID DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_DATA_DIRS"
# A folder the player made before: the uninstall must leave it.
mkdir -p "$HOME/.local/bin" && touch "$HOME/.local/bin/mine"
prefix="$HOME/.local"

"$src/scripts/install" --build "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "scripts/install failed"; }
grep -q "not among the XDG data folders" "$tmp/install.log" && fail "default prefix reported as outside the XDG data folders"

entry="$prefix/share/applications/pelko-jump.desktop"
[ -f "$entry" ] || fail "no desktop entry"
desktop-file-validate "$entry" || fail "desktop entry does not validate"
grep -qx 'MimeType=x-scheme-handler/pelko;' "$entry" || fail "no pelko:// MimeType line"
grep -qxF "Exec=\"$prefix/bin/pelko-jump\" %u" "$entry" || fail "Exec does not name the installed binary: $(grep ^Exec "$entry")"
handler="$(xdg-mime query default x-scheme-handler/pelko)"
[ "$handler" = "pelko-jump.desktop" ] || fail "xdg-mime answers '$handler'"
for f in bin/pelko-jump bin/pelko-server share/pelko-jump/art/penguin.svg \
  share/icons/hicolor/scalable/apps/pelko-jump.svg; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done

# The installed game runs from anywhere.
cd /
summary="$("$prefix/bin/pelko-jump" --headless --frames 30 --summary --data-dir "$tmp/data")" ||
  fail "installed game did not run"
echo "$summary" | grep -q '"frames":30' || fail "unexpected summary: $summary"
"$prefix/bin/pelko-server" --help >/dev/null || fail "installed pelko-server did not run"

"$src/scripts/uninstall" --prefix "$prefix" >/dev/null || fail "scripts/uninstall failed"
handler="$(xdg-mime query default x-scheme-handler/pelko)"
[ -z "$handler" ] || fail "still registered after uninstall: '$handler'"
left="$(cd "$prefix" && find . -type f ! -path ./bin/mine)"
[ -z "$left" ] || fail "left after uninstall: $left"
[ -f "$prefix/bin/mine" ] || fail "uninstall removed a file it did not install"
echo "install test passed"
