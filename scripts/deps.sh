#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when missing.
# apt-get as root, sudo apt-get otherwise; when neither works, say what to install.
set -u
pkgs=(g++ cmake make pkg-config libgtest-dev libgmock-dev libbenchmark-dev tmux python3-dbfread)
if [ "${1:-}" = "--fuzz" ]; then pkgs+=(clang libclang-rt-14-dev); fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq >/dev/null 2>&1 || true
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" && exit 0
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo apt-get update -qq >/dev/null 2>&1 || true
  sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" && exit 0
fi
echo "Could not install the packages this build needs. Please install them with:" >&2
echo "  sudo apt-get install ${missing[*]}" >&2
exit 1
