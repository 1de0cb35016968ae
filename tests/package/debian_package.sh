#!/bin/sh
# Builds the Debian package from the build tree, lists it, checks it with
# lintian, unpacks it into a temporary root and runs what it holds there: the
# executable, and Vim finding the syntax on its packpath. Skips (status 77)
# when dpkg-deb is missing.
#   debian_package.sh CPACK BUILD_DIR VERSION
cpack=$1 build=$2 version=$3
if ! command -v dpkg-deb >/dev/null; then
  echo "skipped: dpkg-deb is missing"
  exit 77
fi
work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
fail() {
  echo "$*"
  exit 1
}

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$work/out/kestrel_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack wrote: $(ls "$work/out")"

dpkg-deb -c "$deb" >"$work/contents" || fail "dpkg-deb -c failed"
for path in usr/bin/kestrel usr/share/man/man1/kestrel.1.gz usr/share/doc/kestrel/copyright \
  usr/share/doc/kestrel/changelog.gz usr/share/doc/kestrel/reference.md \
  usr/share/bash-completion/completions/kestrel \
  usr/share/vim/vimfiles/pack/dist-bundle/start/kestrel/syntax/kestrel.vim \
  usr/share/vim/vimfiles/pack/dist-bundle/start/kestrel/ftplugin/kestrel.vim; do
  grep -q " \./$path\$" "$work/contents" || { cat "$work/contents"; fail "the package lacks $path"; }
done

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" || fail "lintian reports errors"
else
  echo "lintian is missing: the package is not checked with it (Debian: apt-get install lintian)"
fi

dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
gzip -dc "$work/root/usr/share/man/man1/kestrel.1.gz" | grep -q '^\.TH KESTREL 1' ||
  fail "the manual page does not read"

# The unpacked executable runs and names its version.
"$work/root/usr/bin/kestrel" --version >"$work/stdout" 2>"$work/stderr"
status=$?
[ "$status" -eq 0 ] || fail "the unpacked kestrel --version ended with status $status"
grep -qx "kestrel $version" "$work/stdout" || { cat "$work/stdout" "$work/stderr"; fail "the unpacked kestrel does not say version $version"; }

if command -v vim >/dev/null; then
  vim -es -N -u NONE -i NONE -n --cmd "set packpath=$work/root/usr/share/vim/vimfiles" \
    -c 'packloadall' -c 'syntax on' -c 'filetype plugin on' -c 'set filetype=kestrel' \
    -c 'if get(b:, "current_syntax", "") !=# "kestrel" || !get(b:, "did_ftplugin", 0) | cquit! | endif' \
    -c 'qall!' </dev/null || fail "Vim does not find the kestrel syntax and filetype plugin in the package"
fi
echo "$(basename "$deb") builds, lists, passes lintian, unpacks and runs"
