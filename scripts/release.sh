#!/usr/bin/env bash
# Builds what a publisher ships and fills build/release/ with exactly:
#   TirvoSetup.exe                   the launcher
#   tirvo-pack.exe                   the publisher's tool for Windows
#   tirvo-pack_<version>_amd64.deb   the tool for Debian, with the launcher as
#                                    /usr/share/tirvo/TirvoSetup.exe
#   BUILDINFO                        what it was built from, one key=value a line
#   SHA256SUMS                       the four above, in sha256sum's format
#
# One commit gives the same bytes wherever and whenever it is built: the only time
# in the artefacts (the package's file times, the signing time) is
# SOURCE_DATE_EPOCH, by default the time of the commit.
#
#   --sign CERT.pem KEY.pem  sign both programs (Authenticode, SHA-256) with that
#                            certificate and its unencrypted private key, and
#                            verify them against it, before anything else is made
#   --timestamp URL          have that RFC 3161 authority countersign both
#                            signatures (the release is then no longer
#                            reproducible: the countersignature holds its time)
#   --no-build               package the trees as they are, once they are found
#                            configured as a release, up to date and of this
#                            version (the tests)
#
# TIRVO_RELEASE names another folder to fill (a link to a folder fills its
# target); TIRVO_DEB_MAINTAINER the package's maintainer. Only a folder this script
# made, or an empty one, is ever replaced. On any failure the folder of the last
# good run is left as it was.
set -euo pipefail
. "$(dirname "$0")/lib/common.sh"

usage() {
  echo "usage: scripts/release.sh [--sign CERT.pem KEY.pem [--timestamp URL]] [--no-build]" >&2
  exit 2
}
fail() {
  echo "release: $*" >&2
  exit 2
}
warn() {
  echo "release: warning: $*" >&2
}

cert= key= timestamp= build=1
while [ $# -gt 0 ]; do
  case $1 in
    --sign) [ $# -ge 3 ] || usage; cert=$2 key=$3; shift 3 ;;
    --timestamp) [ $# -ge 2 ] || usage; timestamp=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) usage ;;
  esac
done
if [ -n "$timestamp" ]; then
  [ -n "$cert" ] || fail "--timestamp countersigns the signatures of --sign: give both"
  # The URL goes to osslsigncode as an argument: nothing but a plain http(s) address.
  [[ $timestamp =~ ^https?://[^[:space:]]+$ ]] || fail "--timestamp takes an http:// or https:// URL, not '$timestamp'"
fi
[ $build = 0 ] || tirvo_install_missing
source_tree=$(cd -P "$TIRVO_ROOT" && pwd)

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
  not_before=$(openssl x509 -in "$cert" -noout -startdate | cut -d= -f2)
  not_after=$(openssl x509 -in "$cert" -noout -enddate | cut -d= -f2)
  now=$(date +%s)
  [ "$(date -d "$not_before" +%s)" -le "$now" ] || fail "the certificate $cert is not valid before $not_before"
  [ "$now" -le "$(date -d "$not_after" +%s)" ] || fail "the certificate $cert expired on $not_after"
  # Without an extended key usage a certificate serves every purpose; with one,
  # Windows accepts it for code only when code signing is among them.
  usages=$(openssl x509 -in "$cert" -noout -ext extendedKeyUsage 2>/dev/null | sed 1d | tr -d ' \n')
  [ -z "$usages" ] || [[ ,$usages, == *,CodeSigning,* ]] ||
    fail "the certificate $cert is not for code signing (its extended key usage: $usages)"
  case $(realpath -e -- "$key")/ in
    "$source_tree"/*) warn "the private key $key lies inside the source tree: keep it elsewhere," \
      "where no copy, archive or commit of the tree can take it along" ;;
  esac
fi

# Only a folder that this script made (its BUILDINFO beside nothing but a
# release's files), or an empty one, is replaced: anything else may be the
# publisher's own, and is kept. A link leads to the folder it names.
RELEASE=$(realpath -m -- "${TIRVO_RELEASE:-$TIRVO_BUILD/release}")
check_release_folder() {
  local only="only a folder made by release.sh is replaced; name another folder or empty this one"
  [ ! -L "$RELEASE" ] || fail "$RELEASE is a symbolic link that leads to no folder"
  [ -e "$RELEASE" ] || return 0
  [ -d "$RELEASE" ] || fail "$RELEASE is not a folder: name a folder for the release"
  local foreign
  foreign=$(find "$RELEASE" -mindepth 1 -maxdepth 1 ! \( -type f \( -name BUILDINFO -o -name SHA256SUMS \
    -o -name TirvoSetup.exe -o -name tirvo-pack.exe -o -name 'tirvo-pack_*_amd64.deb' \) \) -printf '%f\n' |
    LC_ALL=C sort | sed -n 1p) || fail "cannot read the folder $RELEASE"
  [ -z "$foreign" ] || fail "$RELEASE holds $foreign, which is not part of a release: $only"
  [ -z "$(ls -A "$RELEASE")" ] || [[ $(sed -n 1p "$RELEASE/BUILDINFO" 2>/dev/null) == version=* ]] ||
    fail "$RELEASE holds no BUILDINFO of release.sh: $only"
}
check_release_folder

# Where the release comes from. A tree that is not its own repository's top level
# (a copy inside another repository) would be given that repository's commit.
if toplevel=$(git -C "$TIRVO_ROOT" rev-parse --show-toplevel 2>/dev/null); then
  [ "$(cd -P "$toplevel" && pwd)" = "$source_tree" ] ||
    fail "$TIRVO_ROOT is not the top level of its git repository ($toplevel): its commit would not be" \
      "this source's; release from a checkout of its own"
  commit=$(git -C "$TIRVO_ROOT" rev-parse --verify -q HEAD) || fail "the repository at $TIRVO_ROOT has no commit yet"
  dirty=no
  if [ -n "$(git -C "$TIRVO_ROOT" status --porcelain)" ]; then
    dirty=yes
    warn "the work tree has uncommitted changes: the result is not reproducible from commit $commit"
  fi
else
  warn "$TIRVO_ROOT is not a git checkout: the result is not reproducible from a commit"
  commit=none dirty=yes
fi
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch_from=environment
else
  [ "$commit" != none ] || fail "set SOURCE_DATE_EPOCH: there is no commit to take the time from"
  SOURCE_DATE_EPOCH=$(git -C "$TIRVO_ROOT" log -1 --format=%ct "$commit")
  epoch_from=commit
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
  fail "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$SOURCE_DATE_EPOCH'"
[ $epoch_from = commit ] ||
  echo "release: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH comes from the environment, not from the commit"
export SOURCE_DATE_EPOCH

project=$(sed -n 's/^project(Tirvo VERSION \([0-9.]*\).*/\1/p' "$TIRVO_ROOT/CMakeLists.txt")
[[ $project =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.([0-9]+))?$ ]] || fail "no version in project() of CMakeLists.txt"
version=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}
version_record=$version.${BASH_REMATCH[5]:-0}

rebuild="run scripts/build.sh, or drop --no-build"
WINDOWS=$TIRVO_BUILD/windows
HOST=$TIRVO_BUILD/host
if [ $build = 1 ]; then
  tirvo_configure windows
  tirvo_configure host
  cmake --build "$WINDOWS" -j "$(nproc)" --target TirvoSetup tirvo-pack
  cmake --build "$HOST" -j "$(nproc)" --target tirvo-pack tirvo-pack-manual
else
  for tree in windows host; do
    tirvo_tree_current $tree ||
      fail "$TIRVO_BUILD/$tree is not this source's release build (its cache lacks $tirvo_differs): $rebuild"
  done
  up_to_date() { [ "$(cd "$1" && shift && ninja -n "$@" 2>&1)" = "ninja: no work to do." ]; }
  up_to_date "$WINDOWS" TirvoSetup tirvo-pack || fail "$WINDOWS is older than the source: $rebuild"
  up_to_date "$HOST" tirvo-pack tirvo-pack-manual || fail "$HOST is older than the source: $rebuild"
fi
for f in "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$HOST/tirvo-pack"; do
  [ -f "$f" ] || fail "$f is missing: $rebuild"
done
# What ships must be of this source's version, whichever tree it comes from: the
# launcher's version record (VS_FIXEDFILEINFO's file version, after its
# signature), the Windows tool's --version text, the Linux tool's --version.
fixed=$(export LC_ALL=C; grep -obaP '\xbd\x04\xef\xfe' "$WINDOWS/TirvoSetup.exe" | sed -n '1s/:.*//p') ||
  fail "$WINDOWS/TirvoSetup.exe has no version record"
read -r high low < <(od -An -tu4 -j $((fixed + 8)) -N 8 "$WINDOWS/TirvoSetup.exe")
launcher_version=$((high >> 16)).$((high & 0xffff)).$((low >> 16)).$((low & 0xffff))
[ "$launcher_version" = "$version_record" ] ||
  fail "$WINDOWS/TirvoSetup.exe is version $launcher_version, the source $version_record: $rebuild"
LC_ALL=C grep -qaP "tirvo-pack \Q$version\E\x00" "$WINDOWS/tirvo-pack.exe" ||
  fail "$WINDOWS/tirvo-pack.exe is not version $version: $rebuild"
host_version=$("$HOST/tirvo-pack" --version) || fail "$HOST/tirvo-pack --version failed"
[ "$host_version" = "tirvo-pack $version" ] ||
  fail "$HOST/tirvo-pack says '$host_version', the source is version $version: $rebuild"

# Everything is made in a folder beside the release and takes its place only once
# complete.
mkdir -p "$(dirname "$RELEASE")"
work=$(mktemp -d "$RELEASE.new.XXXXXX")
trap 'rm -rf "$work"' EXIT
staged=$work/release
mkdir "$staged"
cp "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$staged/"

if [ -n "$cert" ]; then
  # Checked against the given certificate alone (its SHA-256), through the chain
  # in its file up to a root there or among the system's.
  leaf=$(openssl x509 -in "$cert" -outform DER | sha256sum | cut -c1-64)
  cat "$cert" >"$work/trusted.pem"
  [ ! -r /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$work/trusted.pem"
  for program in TirvoSetup.exe tirvo-pack.exe; do
    # The signing time is the release's own, so that one key signs one commit
    # to the same bytes; only --timestamp adds an authority's time.
    osslsigncode sign -certs "$cert" -key "$key" -h sha256 -n Tirvo -time "$SOURCE_DATE_EPOCH" \
      ${timestamp:+-ts "$timestamp"} -in "$staged/$program" -out "$staged/$program.signed" >"$work/sign.log" 2>&1 ||
      fail "osslsigncode could not sign $program: $(tail -3 "$work/sign.log")"
    mv "$staged/$program.signed" "$staged/$program"
    if ! osslsigncode verify -CAfile "$work/trusted.pem" -require-leaf-hash "sha256:$leaf" -in "$staged/$program" \
      >"$work/verify.log" 2>&1 || ! grep -qx 'Signature verification: ok' "$work/verify.log"; then
      reason=$(sed -n 's/.*Verify error: //p' "$work/verify.log" | sed -n 1p)
      fail "the signature on $program does not verify against $cert: ${reason:-signature verification failed}"
    fi
    if [ -n "$timestamp" ]; then
      grep -q 'Timestamp time:' "$work/verify.log" || fail "$timestamp did not countersign $program"
      # Windows judges the authority by its own roots; this machine's may lack it.
      grep -qx 'Timestamp Server Signature verification: ok' "$work/verify.log" ||
        warn "the countersignature on $program does not verify against this machine's roots"
    fi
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

# The first line of --version of the compiler that CMake found for a tree.
compiler_version() {
  local found
  found=$(sed -n "s/^set($2 \"\\(.*\\)\")\$/\\1/p" "$1"/CMakeFiles/[0-9]*/"$3" | tail -1)
  [ -n "$found" ] || fail "$1 records no $2"
  "$found" --version | sed -n 1p
}
windows_c=$(compiler_version "$WINDOWS" CMAKE_C_COMPILER CMakeCCompiler.cmake)
windows_cxx=$(compiler_version "$WINDOWS" CMAKE_CXX_COMPILER CMakeCXXCompiler.cmake)
host_c=$(compiler_version "$HOST" CMAKE_C_COMPILER CMakeCCompiler.cmake)
host_cxx=$(compiler_version "$HOST" CMAKE_CXX_COMPILER CMakeCXXCompiler.cmake)
# Nothing here depends on where or when the tree was built, so that a rebuild
# anywhere gives the same file.
{
  echo "version=$version"
  echo "commit=$commit"
  echo "dirty=$dirty"
  echo "source_date_epoch=$SOURCE_DATE_EPOCH"
  echo "source_date_epoch_from=$epoch_from"
  echo "windows_c_compiler=$windows_c"
  echo "windows_cxx_compiler=$windows_cxx"
  echo "host_c_compiler=$host_c"
  echo "host_cxx_compiler=$host_cxx"
} >"$staged/BUILDINFO"
(cd "$staged" && sha256sum TirvoSetup.exe tirvo-pack.exe "$deb" BUILDINFO >SHA256SUMS)

# Judged again: something may have been put in the folder during the build.
check_release_folder
if [ -e "$RELEASE" ]; then mv -T -- "$RELEASE" "$work/previous"; fi
if ! mv -T -- "$staged" "$RELEASE"; then
  [ ! -e "$work/previous" ] || mv -T -- "$work/previous" "$RELEASE"
  fail "could not put the release in place at $RELEASE"
fi
from=" (commit ${commit:0:12})"
[ "$commit" != none ] || from=
echo "release ${version}${from}${cert:+, signed}${timestamp:+ and countersigned}: $RELEASE"
cat "$RELEASE/SHA256SUMS"
