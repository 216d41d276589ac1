#!/usr/bin/env bash
# Fetches and unpacks Debian's source package of libdeflate, the same version as the native
# libdeflate-dev, for the Windows builds, which compile it into the program. The source is
# never part of the repository: it lands in the given folder (a cache inside build/).
# Uses a private apt configuration of its own under that folder, so the machine's sources
# stay as they are. Prints the unpacked source folder.
#   scripts/fetch-libdeflate-source.sh <cache folder>
set -euo pipefail

cache=$(mkdir -p "$1" && cd "$1" && pwd)
version=$(dpkg-query -W -f='${Version}\n' libdeflate-dev 2>/dev/null | head -n 1 || true)  # one line per architecture installed
upstream=${version%-*}
upstream=${upstream#*:}

existing() {
  for dir in "$cache"/libdeflate-"${upstream:-*}"; do
    [ -f "$dir/libdeflate.h" ] && { echo "$dir"; return 0; }
  done
  return 1
}
existing && exit 0

apt_dir="$cache/apt"
mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
cat >"$apt_dir/sources.list.d/debian-src.sources" <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
apt_options=(
  -o "Dir::Etc::SourceList=/dev/null"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "APT::Sandbox::User=root"
  -qq
)
apt-get "${apt_options[@]}" update >&2
(cd "$cache" && apt-get "${apt_options[@]}" source "libdeflate${version:+=$version}" >&2)
existing || { echo "libdeflate source not found under $cache" >&2; exit 1; }
