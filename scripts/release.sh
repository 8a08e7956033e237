#!/usr/bin/env bash
# Builds what a publisher ships and fills build/release/ with exactly:
#   TirvoSetup.exe                   the launcher
#   tirvo-pack.exe                   the publisher's tool for Windows
#   tirvo-pack_<version>_amd64.deb   the tool for Debian, with the launcher as
#                                    /usr/share/tirvo/TirvoSetup.exe
#   SHA256SUMS                       the three above, in sha256sum's format
#
# One commit gives the same bytes wherever and whenever it is built: the only time
# in the artefacts (the package's file times, the signing time) is
# SOURCE_DATE_EPOCH, by default the time of the commit.
#
#   --sign CERT.pem KEY.pem  sign both programs (Authenticode, SHA-256) with that
#                            certificate and its unencrypted private key before
#                            SHA256SUMS is written
#   --no-build               package the trees as they are (the tests)
#
# TIRVO_RELEASE names another folder to fill; TIRVO_DEB_MAINTAINER the package's
# maintainer. On any failure the folder of the last good run is left as it was.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

usage() {
  echo "usage: scripts/release.sh [--sign CERT.pem KEY.pem] [--no-build]" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 2
}

cert= key= build=1
while [ $# -gt 0 ]; do
  case $1 in
    --sign) [ $# -ge 3 ] || usage; cert=$2 key=$3; shift 3 ;;
    --no-build) build=0; shift ;;
    *) usage ;;
  esac
done
[ $build = 0 ] || tirvo_install_missing

# The certificate and key are judged before anything is built, so a wrong one
# costs nothing and leaves nothing behind.
if [ -n "$cert" ]; then
  [ -f "$cert" ] && [ -r "$cert" ] || fail "cannot read the certificate $cert"
  [ -f "$key" ] && [ -r "$key" ] || fail "cannot read the private key $key"
  cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
    fail "$cert is not a PEM certificate"
  key_public=$(openssl pkey -in "$key" -passin pass: -pubout 2>/dev/null) ||
    fail "$key is not an unencrypted PEM private key"
  [ "$cert_public" = "$key_public" ] || fail "the private key $key does not belong to the certificate $cert"
fi

if ! commit=$(git -C "$TIRVO_ROOT" rev-parse --verify -q HEAD 2>/dev/null); then
  echo "release: warning: $TIRVO_ROOT is not a git checkout: the result is not reproducible from a commit" >&2
  commit=
elif [ -n "$(git -C "$TIRVO_ROOT" status --porcelain)" ]; then
  echo "release: warning: the work tree has uncommitted changes: the result is not reproducible from commit $commit" >&2
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  [ -n "$commit" ] || fail "set SOURCE_DATE_EPOCH: there is no commit to take the time from"
  SOURCE_DATE_EPOCH=$(git -C "$TIRVO_ROOT" log -1 --format=%ct "$commit")
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] || fail "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$SOURCE_DATE_EPOCH'"
export SOURCE_DATE_EPOCH

WINDOWS=$TIRVO_BUILD/windows
HOST=$TIRVO_BUILD/host
if [ $build = 1 ]; then
  tirvo_configure windows
  tirvo_configure host
  cmake --build "$WINDOWS" -j "$(nproc)" --target TirvoSetup tirvo-pack
  cmake --build "$HOST" -j "$(nproc)" --target tirvo-pack tirvo-pack-manual
fi
for f in "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$HOST/tirvo-pack"; do
  [ -f "$f" ] || fail "$f is missing; run scripts/build.sh or drop --no-build"
done
version=$("$HOST/tirvo-pack" --version | cut -d' ' -f2)
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "tirvo-pack --version gave no version"

# Everything is made in a folder beside the release and takes its place only once
# complete.
RELEASE=${TIRVO_RELEASE:-$TIRVO_BUILD/release}
case "$RELEASE" in /*) ;; *) RELEASE=$PWD/$RELEASE ;; esac
mkdir -p "$(dirname "$RELEASE")"
work=$(mktemp -d "$RELEASE.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
staged=$work/release
mkdir "$staged"
cp "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$staged/"

if [ -n "$cert" ]; then
  for program in TirvoSetup.exe tirvo-pack.exe; do
    # The signing time is the release's own, so that one key signs one commit
    # to the same bytes; there is no timestamp server's countersignature.
    osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n Tirvo -time "$SOURCE_DATE_EPOCH" \
      -in "$staged/$program" -out "$staged/$program.signed" >"$work/sign.log" 2>&1 ||
      fail "osslsigncode could not sign $program: $(tail -3 "$work/sign.log")"
    mv "$staged/$program.signed" "$staged/$program"
  done
fi

# The Debian package: what the host tree's cmake --install puts under /usr, with
# the release's own launcher in place of the tree's (the same bytes unless it was
# signed) and Debian's documents, laid out as dpkg-shlibdeps expects a package
# being built: debian/control beside debian/<package>/.
deb=tirvo-pack_${version}_amd64.deb
root=$work/debian/tirvo-pack
maintainer=${TIRVO_DEB_MAINTAINER:-Maubrac <tirvo@maubrac.invalid>}
install -d -m 0755 "$root" "$root/DEBIAN"
DESTDIR=$root cmake --install "$HOST" >"$work/install.log" 2>&1 ||
  fail "cmake --install of $HOST failed: $(tail -3 "$work/install.log")"
for f in usr/bin/tirvo-pack usr/share/man/man1/tirvo-pack.1.gz usr/share/tirvo/TirvoSetup.exe; do
  [ -f "$root/$f" ] || fail "cmake --install of $HOST gave no /$f: configure it with CMAKE_INSTALL_PREFIX=/usr"
done
# cmake --install makes its folders under the umask; a package's are 0755.
find "$root/usr" -type d -exec chmod 0755 {} +
install -m 0644 "$staged/TirvoSetup.exe" "$root/usr/share/tirvo/TirvoSetup.exe"
docs=$root/usr/share/doc/tirvo-pack
install -d -m 0755 "$docs"
install -m 0644 "$TIRVO_ROOT/tools/tirvo-pack/copyright" "$docs/copyright"
# A native package's changelog, for this release alone: its version is the
# tool's, and its time the release's.
cat >"$work/changelog" <<CHANGELOG
tirvo-pack ($version) unstable; urgency=medium

  * Release $version of tirvo-pack and the Tirvo launcher.

 -- $maintainer  $(LC_ALL=C date -u -R -d "@$SOURCE_DATE_EPOCH")
CHANGELOG
gzip -9 --no-name -c "$work/changelog" >"$docs/changelog.gz"
chmod 0644 "$docs/changelog.gz"
printf 'Source: tirvo\n\nPackage: tirvo-pack\nArchitecture: amd64\n' >"$work/debian/control"
depends=$(cd "$work" && dpkg-shlibdeps -O -e"$root/usr/bin/tirvo-pack" 2>"$work/shlibdeps.log") ||
  fail "dpkg-shlibdeps failed: $(cat "$work/shlibdeps.log")"
depends=${depends#shlibs:Depends=}
# As dpkg-gencontrol counts it: each file's size in KiB, rounded up, and one for
# each folder; file sizes, not the file system's blocks, so that it is the same
# on every machine.
installed_size=$(cd "$root" && find usr \( -type d -printf 'folder\n' \) -o \( -type f -printf '%s\n' \) |
  awk '{ total += $1 == "folder" ? 1 : int(($1 + 1023) / 1024) } END { print total }')
cat >"$root/DEBIAN/control" <<CONTROL
Package: tirvo-pack
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: devel
Priority: optional
Description: makes and checks Tirvo.pak and the Tirvo distribution zip
 tirvo-pack wraps a Windows installer into Tirvo.pak, checks packages by the
 launcher's own rules, and makes the distribution zip with the launcher,
 which is installed as /usr/share/tirvo/TirvoSetup.exe for its --launcher.
CONTROL
(cd "$root" && find usr -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) >"$root/DEBIAN/md5sums"
chmod 0644 "$root/DEBIAN/control" "$root/DEBIAN/md5sums"
find "$root" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# One compressor thread: xz lays a stream out differently with more than one, so
# the thread count would otherwise follow the machine's cores.
dpkg-deb --root-owner-group --threads-max=1 -Zxz --build "$root" "$staged/$deb" >/dev/null

(cd "$staged" && sha256sum TirvoSetup.exe tirvo-pack.exe "$deb" >SHA256SUMS)

rm -rf "$RELEASE.old"
if [ -e "$RELEASE" ]; then mv "$RELEASE" "$RELEASE.old"; fi
mv "$staged" "$RELEASE"
rm -rf "$RELEASE.old"
echo "release ${version}${commit:+ (commit ${commit:0:12})}${cert:+, signed}: $RELEASE"
cat "$RELEASE/SHA256SUMS"
