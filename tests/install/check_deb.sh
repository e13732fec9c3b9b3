#!/usr/bin/env bash
# Checks a built Debian package: its control fields, its file list, and that
# the programs unpacked from it (dpkg-deb -x into a scratch folder, no build
# folder anywhere on the path) run: kq7300-cli --help and
# kq7300-cli --simulate info, with the working folder in the user's data
# folder (a scratch HOME here).
#   tests/install/check_deb.sh build-package/kq7300-1.0.0-amd64.deb
set -euo pipefail
deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "check_deb: $*" >&2; exit 1; }

# Control fields: the name, and the libraries the programs need at run time.
[ "$(dpkg-deb -f "$deb" Package)" = kq7300 ] || fail "package name is not kq7300"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libqt6charts6 libqt6printsupport6 libqt6sql6 libqt6sql6-sqlite; do
  grep -qw -- "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

# The file list: the one list of installed files, shared with the install
# check.
contents=$(dpkg-deb -c "$deb")
list="$(dirname "$0")/installed_files.txt"
[ -s "$list" ] || fail "no list of installed files at $list"
while IFS= read -r f; do
  case "$f" in ''|'#'*) continue ;; esac
  grep -q -- " ./$f\$" <<<"$contents" || fail "the package lacks ./$f"
done <"$list"

# Stripped: no debugging sections left in the programs.
dpkg-deb -x "$deb" "$scratch/root"
for p in kq7300-setup kq7300-cli kq7300-sim; do
  if file "$scratch/root/usr/bin/$p" | grep -q 'not stripped'; then
    fail "$p is not stripped"
  fi
done

# Run from the unpacked files, in a scratch home and an empty folder.
cli="$scratch/root/usr/bin/kq7300-cli"
mkdir -p "$scratch/home" "$scratch/cwd"
cd "$scratch/cwd"
export HOME="$scratch/home"
unset XDG_DATA_HOME
env PATH=/usr/bin:/bin "$cli" --help >"$scratch/help.txt" || fail "kq7300-cli --help failed"
grep -q "Usage: kq7300-cli" "$scratch/help.txt" || fail "kq7300-cli --help printed no usage"
env PATH=/usr/bin:/bin "$cli" --lang en --simulate info >"$scratch/info.txt" \
  || fail "kq7300-cli --simulate info failed ($?)"
grep -q "^\[1\] " "$scratch/info.txt" || fail "kq7300-cli --simulate info printed no instrument"
env PATH=/usr/bin:/bin "$cli" --lang en --simulate=inprocess info >"$scratch/info2.txt" \
  || fail "kq7300-cli --simulate=inprocess info failed"
cmp -s <(grep '^\[' "$scratch/info.txt") <(grep '^\[' "$scratch/info2.txt") \
  || fail "the in-process simulated instrument reads differently"
# The program's libraries resolve and it starts (offscreen: no display here).
env PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen "$scratch/root/usr/bin/kq7300-setup" --help \
  | grep -q "Usage: kq7300-setup" || fail "kq7300-setup --help failed"
[ -d "$HOME/.local/share/kq7300" ] || fail "no working folder in the user's data folder"
[ -z "$(ls -A "$scratch/cwd")" ] || fail "files were left in the current folder: $(ls -A "$scratch/cwd")"
echo "check_deb: $(basename "$deb") good"
