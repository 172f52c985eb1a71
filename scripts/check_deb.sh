#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the package that `make deb` built: lintian with no error and no
# warning, and even pedantic with no tag but the overridden ones, the files
# it must ship (the README's pictures among them), and (as root) that dpkg installs, lists
# and purges it, leaving none of its files behind.
#
#   scripts/check_deb.sh [DEB_DIR]      (build-deb unless given)
set -uo pipefail
dir=${1:-build-deb}
shopt -s nullglob
debs=("$dir"/plovbase_*.deb)
changes=("$dir"/plovbase_*.changes)
[ ${#debs[@]} -eq 1 ] && [ ${#changes[@]} -eq 1 ] ||
    { echo "check_deb: expected one package and one .changes in $dir (make deb)" >&2; exit 1; }
deb=${debs[0]}
status=0
bad() { echo "check_deb: $*" >&2; status=1; }

echo "== lintian ${changes[0]}"
lintian --display-info --fail-on error,warning "${changes[0]}" || bad "lintian reports errors or warnings"
# Pedantic and informational tags too: none may show but the overridden
# ones (debian/plovbase.lintian-overrides), which lintian counts apart.
echo "== lintian --pedantic --display-info"
tags=$(lintian --pedantic --display-info "${changes[0]}" 2>&1 | grep -E '^[EWIPX]: ')
[ -z "$tags" ] || { echo "$tags"; bad "lintian --pedantic reports tags that are not overridden"; }

expected=(
    usr/bin/plovbase
    usr/share/man/man1/plovbase.1.gz
    usr/share/doc/plovbase/README.md.gz
    usr/share/doc/plovbase/NEWS.gz
    usr/share/doc/plovbase/copyright
    usr/share/doc/plovbase/changelog.gz
)
for f in examples/*.TXT; do expected+=("usr/share/doc/plovbase/examples/${f#examples/}"); done
# The pictures the README links to, where its links point.
while read -r link; do expected+=("usr/share/doc/plovbase/$link"); done \
    < <(grep -o '](docs/[^)]*)' README.md | sed 's/^](//; s/)$//' | sort -u)

echo "== dpkg-deb -c $deb"
listing=$(dpkg-deb -c "$deb") || bad "dpkg-deb cannot read $deb"
echo "$listing"
for f in "${expected[@]}"; do
    grep -q " \./$f\$" <<<"$listing" || bad "$deb lacks /$f"
done
fields=$(dpkg-deb -f "$deb" Depends Recommends Maintainer)
echo "$fields"
grep -q '^Recommends: .*cups-client' <<<"$fields" || bad "no Recommends: cups-client"
grep -q '^Depends: .*libc6' <<<"$fields" || bad "no shared-library dependencies"

if [ "$(id -u)" -ne 0 ]; then
    echo "== not root: dpkg -i, -L and --purge left out"
    exit $status
fi
if dpkg-query -W -f '${Status}' plovbase 2>/dev/null | grep -q 'installed'; then
    echo "== plovbase is already installed here: dpkg -i, -L and --purge left out"
    exit $status
fi
echo "== dpkg -i"
dpkg -i "$deb" || bad "dpkg -i failed"
echo "== dpkg -L plovbase"
installed=$(dpkg -L plovbase) || bad "dpkg -L failed"
echo "$installed"
for f in "${expected[@]}"; do
    grep -qx "/$f" <<<"$installed" || bad "dpkg -L does not list /$f"
    [ -e "/$f" ] || bad "/$f is not installed"
done
/usr/bin/plovbase --version || bad "the installed program does not run"
echo "== dpkg --purge plovbase"
dpkg --purge plovbase || bad "dpkg --purge failed"
for f in "${expected[@]}"; do [ ! -e "/$f" ] || bad "/$f is left after the purge"; done
[ ! -e /usr/share/doc/plovbase ] || bad "/usr/share/doc/plovbase is left after the purge"
dpkg-query -W plovbase >/dev/null 2>&1 && bad "dpkg still knows plovbase after the purge"
exit $status
