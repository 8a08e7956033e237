#!/usr/bin/env bash
# Builds what a publisher ships and fills build/release/ with exactly:
#   TirvoSetup.exe                   the launcher
#   tirvo-pack.exe                   the publisher's tool for Windows
#   tirvo-pack_<version>_amd64.deb   the tool for Debian, with the launcher as
#                                    /usr/share/tirvo/TirvoSetup.exe
#   BUILDINFO                        what it was built from, one key=value a line
#   SHA256SUMS                       the four above, in sha256sum's format
#
# The programs are built from the commit, not from the work tree's build folders:
# the work tree as git sees it (HEAD with its uncommitted changes, if any, which
# BUILDINFO then calls dirty) is checked out into build/release-build/source and
# built there from nothing, every run, with the release settings. One commit
# gives the same bytes wherever and whenever it is built: the only time in the
# artefacts (the package's file times, the signing time) is SOURCE_DATE_EPOCH,
# by default the time of the commit.
#
#   --sign CERT.pem KEY.pem  sign both programs (Authenticode, SHA-256) with that
#                            certificate and its unencrypted private key, and
#                            verify them against it, before anything else is made
#   --timestamp URL          have that RFC 3161 authority countersign both
#                            signatures (the release is then no longer
#                            reproducible: the countersignature holds its time);
#                            the only step that reaches the network
#   --timestamp-timeout S    give up on the authority after S seconds (60)
#   --no-build               compile nothing: package what the last full run built,
#                            when it was built from this very source and its
#                            files are still those its stamp records (the tests)
#   --help                   this text
#
# TIRVO_RELEASE names another folder to fill (a link to a folder fills its
# target); TIRVO_DEB_MAINTAINER the package's maintainer. Only a folder this script
# made, or an empty one, is ever replaced. On any failure or interruption the
# folder of the last good run is left as it was.
set -eEuo pipefail
. "$(dirname "$0")/lib/common.sh"

fail() {
  echo "release: $*" >&2
  exit 2
}
warn() {
  echo "release: warning: $*" >&2
}
usage() {
  echo "release: $*" >&2
  echo "usage: scripts/release.sh [--sign CERT.pem KEY.pem [--timestamp URL [--timestamp-timeout S]]] [--no-build]" >&2
  echo "Try 'scripts/release.sh --help'." >&2
  exit 2
}
# A command that fails on its own (a full disk under cp, a build error) ends the
# run as fail() does, after what the command said. In a command substitution
# the outer shell speaks for it.
trap 'status=$?; [ "$BASHPID" = $$ ] || exit $status
  echo "release: stopped: \`$BASH_COMMAND\` failed (exit $status); nothing was released" >&2; exit 2' ERR

cert= key= timestamp= timestamp_timeout=60 build=1
while [ $# -gt 0 ]; do
  case $1 in
    --help) sed -n '2,/^set /s/^# \{0,1\}//p' "$0"; exit 0 ;;
    --sign) [ $# -ge 3 ] || usage "--sign takes a certificate and its key"; cert=$2 key=$3; shift 3 ;;
    --timestamp) [ $# -ge 2 ] || usage "--timestamp takes a URL"; timestamp=$2; shift 2 ;;
    --timestamp-timeout) [ $# -ge 2 ] || usage "--timestamp-timeout takes seconds"; timestamp_timeout=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    *) usage "unknown option '$1'" ;;
  esac
done
if [ -n "$timestamp" ]; then
  [ -n "$cert" ] || fail "--timestamp countersigns the signatures of --sign: give both"
  # The URL goes to osslsigncode as an argument: nothing but a plain http(s) address.
  [[ $timestamp =~ ^https?://[^[:space:]]+$ ]] || fail "--timestamp takes an http:// or https:// URL, not '$timestamp'"
fi
[[ $timestamp_timeout =~ ^[1-9][0-9]*$ ]] ||
  fail "--timestamp-timeout takes whole seconds, at least 1, not '$timestamp_timeout'"
[ $build = 0 ] || tirvo_install_missing
source_tree=$(cd -P "$TIRVO_ROOT" && pwd)

# The certificate and key are judged before anything is built, so a wrong one
# costs nothing and leaves nothing behind.
if [ -n "$cert" ]; then
  [ -f "$cert" ] && [ -r "$cert" ] || fail "cannot read the certificate $cert"
  [ -f "$key" ] && [ -r "$key" ] || fail "cannot read the private key $key"
  # Inside the tree, a key goes wherever the tree goes: into a copy, an archive,
  # a commit, or the release's own checkout of it.
  for given in "$cert" "$key"; do
    case $(realpath -e -- "$given")/ in
      "$source_tree"/*) fail "$given lies inside the source tree: move it out, where no copy, archive or commit" \
        "of the tree can take it along, and give its new place to --sign" ;;
    esac
  done
  # Authorities often deliver the pair as one PKCS#12 file, and keys are often
  # kept encrypted: both are refused with the command that gives what signs.
  for given in "$cert" "$key"; do
    if [[ ${given,,} == *.p12 || ${given,,} == *.pfx ]] ||
      grep -q '^MAC:' <<<"$(openssl pkcs12 -in "$given" -info -noout -passin pass: 2>&1 || :)"; then
      fail "$given is a PKCS#12 file (.pfx, .p12): --sign takes PEM files; take the certificate with its" \
        "chain, then the key, out of it with"$'\n'"  openssl pkcs12 -in '$given' -clcerts -nokeys -out cert.pem" \
        "&& openssl pkcs12 -in '$given' -cacerts -nokeys >>cert.pem"$'\n'"  (umask 077 &&" \
        "openssl pkcs12 -in '$given' -nocerts -noenc -out key.pem)"
    fi
  done
  cert_public=$(openssl x509 -in "$cert" -noout -pubkey 2>/dev/null) ||
    fail "$cert is not a PEM certificate"
  # A key that asks for a passphrase, even an empty one, would stop osslsigncode
  # at a prompt or on a wrong one. It is judged by loading it as osslsigncode
  # will, without the passphrase (with one that cannot be it), in whatever form
  # openssl reads (PEM or DER, PKCS#8 or traditional): an unencrypted key loads,
  # an encrypted one fails to decrypt.
  never=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  if ! key_public=$(openssl pkey -in "$key" -passin "pass:$never" -pubout 2>/dev/null); then
    if [[ $(openssl pkey -in "$key" -passin "pass:$never" -noout 2>&1) == *decrypt* ]] ||
      grep -qaE '^(-----BEGIN ENCRYPTED PRIVATE KEY-----|Proc-Type: 4,ENCRYPTED)' "$key" ||
      openssl asn1parse -inform DER -in "$key" 2>/dev/null | grep -qE ':(PBES2|pbeWith)'; then
      fail "$key is an encrypted private key: --sign takes an unencrypted one; write it, readable by you" \
        "alone, with"$'\n'"  (umask 077 && openssl pkey -in '$key' -out key.pem)"
    fi
    fail "$key is not an unencrypted PEM private key"
  fi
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
  # Who signs, as BUILDINFO names it: the common name (the whole subject when
  # there is none), control characters escaped to keep it on one line, and the
  # certificate's SHA-256, which is what the launcher and verify compare.
  signer=$(openssl x509 -in "$cert" -noout -subject -nameopt sep_multiline,utf8,esc_ctrl,-esc_msb |
    sed -n 's/^ *CN=//p' | sed -n 1p)
  [ -n "$signer" ] || signer=$(openssl x509 -in "$cert" -noout -subject -nameopt RFC2253 | sed 's/^subject=//')
  leaf=$(openssl x509 -in "$cert" -outform DER | sha256sum | cut -c1-64)
fi

# Only a folder that this script made, or an empty one, is replaced: anything
# else may be the publisher's own, and is kept. A link leads to the folder it
# names. The name is judged as given: realpath would drop a trailing newline and
# so name another folder.
given_release=${TIRVO_RELEASE:-$TIRVO_BUILD/release}
[[ $given_release != *$'\n'* ]] || fail "the release folder's name holds a newline: name another folder"
RELEASE=$(realpath -m -- "$given_release")
release_parent=$(dirname "$RELEASE")
# A release inside the tree that git does not ignore would be part of the
# source of every later one.
case $RELEASE/ in
  "$source_tree"/*) git -C "$TIRVO_ROOT" check-ignore -q -- "$RELEASE/" ||
    fail "$RELEASE lies inside the source tree but git does not ignore it: it would be part of every later" \
      "release's source; add it to .gitignore or name a folder elsewhere" ;;
esac
# A release is exactly the five files that release.sh writes: those its
# SHA256SUMS lists, with their sums, and SHA256SUMS; the .deb of the version that
# its BUILDINFO names.
check_release_folder() {
  local only="only a folder made by release.sh is replaced; name another folder or empty this one"
  [ ! -L "$RELEASE" ] || fail "$RELEASE is a symbolic link that leads to no folder"
  [ -e "$RELEASE" ] || return 0
  [ -d "$RELEASE" ] || fail "$RELEASE is not a folder: name a folder for the release"
  # A mount point cannot be renamed: the release would fail only at the end.
  ! mountpoint -q -- "$RELEASE" || fail "$RELEASE is a mount point, which a release cannot replace: name a folder in it"
  [ -n "$(ls -A -- "$RELEASE")" ] || return 0
  local version="" made_by foreign
  [ ! -f "$RELEASE/BUILDINFO" ] || [ -L "$RELEASE/BUILDINFO" ] ||
    version=$(sed -n '1s/^version=\([0-9]*\.[0-9]*\.[0-9]*\)$/\1/p' "$RELEASE/BUILDINFO")
  made_by=$(printf '%s\n' BUILDINFO TirvoSetup.exe tirvo-pack.exe ${version:+"tirvo-pack_${version}_amd64.deb"})
  # The first entry by name that is not one of those files; the listing is read
  # to its end, however long.
  foreign=$(find "$RELEASE" -mindepth 1 -maxdepth 1 -printf '%f/%y\n' | LC_ALL=C sort |
    awk -v made="$made_by" 'BEGIN { split(made "\nSHA256SUMS", names, "\n"); for (i in names) ok[names[i] "/f"] = 1 }
      found == "" && !($0 in ok) { found = $0 } END { sub(/\/[^\/]*$/, "", found); print found }') ||
    fail "cannot read the folder $RELEASE"
  [ -z "$foreign" ] || fail "$RELEASE holds $foreign, which is not part of a release: $only"
  [ -n "$version" ] || fail "$RELEASE holds no BUILDINFO of release.sh: $only"
  # With nothing foreign in it, five entries are the five files.
  [ "$(sed -n 's/^[0-9a-f]\{64\}  //p' "$RELEASE/SHA256SUMS" 2>/dev/null | LC_ALL=C sort)" = "$(LC_ALL=C sort <<<"$made_by")" ] &&
    [ "$(ls -A -- "$RELEASE" | wc -l)" = 5 ] ||
    fail "$RELEASE is not a whole release (its SHA256SUMS does not list exactly its files): $only"
  (cd "$RELEASE" && sha256sum --check --strict --quiet SHA256SUMS >/dev/null 2>&1) ||
    fail "$RELEASE does not match its SHA256SUMS (a file changed since release.sh made it): $only"
}

# A run stopped by a signal that cannot be caught leaves its work folder
# (RELEASE.new.*) beside the release, locked while its run lives. The next run
# removes it, after putting back the previous release that it may hold.
for left in "$RELEASE".new.*; do
  [ -d "$left" ] && [ ! -L "$left" ] && [ -f "$left/.release.sh" ] || continue
  exec {left_lock}<"$left/.release.sh"
  if flock -n "$left_lock"; then
    if [ -d "$left/previous" ] && [ ! -e "$RELEASE" ] && [ ! -L "$RELEASE" ]; then
      mv -T -- "$left/previous" "$RELEASE"
      echo "release: put back the previous release that an interrupted run left in $left"
    fi
    rm -rf -- "$left"
  fi
  exec {left_lock}<&-
done

check_release_folder
# Room for one release beside the previous one, and for its making: a few times
# the previous release, or what a release takes. The folder that will hold it
# may not exist yet: its volume is its nearest existing parent's.
needed_kib=$(( $( (du -sk -- "$RELEASE" 2>/dev/null || echo 0) | cut -f1) * 3 ))
[ "$needed_kib" -ge 16384 ] || needed_kib=16384
volume=$release_parent
while [ ! -d "$volume" ]; do volume=$(dirname "$volume"); done
free_kib=$(df -Pk -- "$volume" | awk 'NR == 2 { print $4 }')
[ "$free_kib" -ge "$needed_kib" ] ||
  fail "$volume has $((free_kib / 1024)) MiB free, a release needs $((needed_kib / 1024)) MiB: make room or name" \
    "another folder"

# Where the release comes from. A tree that is not its own repository's top level
# (a copy inside another repository) would be given that repository's commit.
toplevel=$(git -C "$TIRVO_ROOT" rev-parse --show-toplevel 2>/dev/null) ||
  fail "$TIRVO_ROOT is not a git checkout: a release is built from a commit; release from a clone"
[ "$(cd -P "$toplevel" && pwd)" = "$source_tree" ] ||
  fail "$TIRVO_ROOT is not the top level of its git repository ($toplevel): its commit would not be" \
    "this source's; release from a checkout of its own"
commit=$(git -C "$TIRVO_ROOT" rev-parse --verify -q HEAD) || fail "the repository at $TIRVO_ROOT has no commit yet"
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  epoch_from=environment
else
  SOURCE_DATE_EPOCH=$(git -C "$TIRVO_ROOT" log -1 --format=%ct "$commit")
  epoch_from=commit
fi
[[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
  fail "SOURCE_DATE_EPOCH must be whole seconds since 1970, not '$SOURCE_DATE_EPOCH'"
[ $epoch_from = commit ] ||
  echo "release: SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH comes from the environment, not from the commit"
export SOURCE_DATE_EPOCH

# The release build: the source as git sees it, checked out into a folder of its
# own and built there from nothing, so that nothing placed or hidden in the work
# tree, its build folders or an earlier release build reaches a release. What
# ships is then copied into shipped/, and the stamp records its SHA-256 beside the
# git tree it was built from: --no-build packages that and nothing else, and only
# unchanged. One run at a time uses the folder, from the snapshot to its last
# read of it.
private=$TIRVO_BUILD/release-build
src=$private/source
WINDOWS=$private/windows
HOST=$private/host
shipped=$private/shipped
stamp=$private/stamp
case $(realpath -m -- "$TIRVO_BUILD")/ in
  "$source_tree"/*) git -C "$TIRVO_ROOT" check-ignore -q -- "$TIRVO_BUILD/" ||
    fail "$TIRVO_BUILD lies inside the source tree but git does not ignore it: it would be part of the release's" \
      "source; add it to .gitignore or build elsewhere" ;;
esac
mkdir -p -- "$private"
exec {private_lock}>>"$private/lock"
flock -n "$private_lock" || { echo "release: waiting for another release.sh using $private"; flock "$private_lock"; }

# The work tree as a git tree: HEAD, then every change git sees, read afresh
# (an index of its own, so a file hidden by assume-unchanged or skip-worktree is
# read as it is). The same tree as HEAD's is the commit itself. What the work
# tree adds goes into an object store of the run's own, with the repository's as
# an alternate to read from: the repository is left exactly as it was.
objects=$(git -C "$TIRVO_ROOT" rev-parse --path-format=absolute --git-path objects)
git_private() {
  GIT_INDEX_FILE=$private/$1 GIT_OBJECT_DIRECTORY=$private/objects GIT_ALTERNATE_OBJECT_DIRECTORIES=$objects \
    git -C "$TIRVO_ROOT" "${@:2}"
}
rm -rf -- "$private/snapshot.index" "$private/export.index" "$private/objects"
mkdir -- "$private/objects"
git_private snapshot.index read-tree HEAD
git_private snapshot.index add -A >"$private/snapshot.log" 2>&1 ||
  fail "git could not read the work tree: $(tail -3 "$private/snapshot.log")"
tree=$(git_private snapshot.index write-tree)
dirty=no
if [ "$tree" != "$(git -C "$TIRVO_ROOT" rev-parse "HEAD^{tree}")" ]; then
  dirty=yes
  warn "the work tree has uncommitted changes: the result is not reproducible from commit $commit" \
    "(it is built as the work tree is, and BUILDINFO says dirty=yes)"
fi

# What a release takes from the release build: each file with its SHA-256, as
# sha256sum gives it, and anything else (a folder, a link) with its kind.
shipped_sums() {
  (cd "$shipped" && find . -mindepth 1 -printf '%y  %P\0' | LC_ALL=C sort -z | while IFS= read -r -d '' entry; do
    if [ "${entry%%  *}" = f ]; then sha256sum -- "${entry#f  }"; else echo "$entry"; fi
  done)
}
if [ $build = 1 ]; then
  rm -rf -- "$stamp" "$src" "$WINDOWS" "$HOST" "$shipped"
  mkdir -- "$src"
  git_private export.index --work-tree="$src" read-tree --reset -u "$tree" || fail "could not check out $tree into $src"
  # A link that leads out of the tree would build what the commit does not hold.
  while IFS= read -r -d '' link; do
    case $(realpath -m -- "$link")/ in
      "$src"/*) ;;
      *) fail "the symbolic link ${link#"$src"/} leads to $(readlink -- "$link"), outside the source tree: a" \
        "release is built from what the commit holds alone; put the file itself in the tree" ;;
    esac
  done < <(find "$src" -type l -print0)
  project=$(sed -n 's/^project(Tirvo VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
  # The build sees none of the caller's variables but PATH: CFLAGS and the like,
  # DEB_*_APPEND (which dpkg-buildflags obeys), CMAKE_TOOLCHAIN_FILE, CPATH or
  # LIBRARY_PATH would reach a shipped program without being recorded anywhere.
  for targets in "windows TirvoSetup tirvo-pack" "host tirvo-pack tirvo-pack-manual"; do
    # shellcheck disable=SC2086 # the tree, then its targets
    env -i PATH="$PATH" bash -c '. "$0" && TIRVO_ROOT=$1 TIRVO_BUILD=$2 && tirvo_build_targets "${@:3}"' \
      "$TIRVO_ROOT/scripts/lib/common.sh" "$src" "$private" $targets
  done
  for f in "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$HOST/tirvo-pack"; do
    [ -f "$f" ] || fail "the build gave no $f"
  done
  # What ships, as the host tree installs it, with Debian's copyright beside it.
  mkdir -- "$shipped"
  cp -- "$WINDOWS/TirvoSetup.exe" "$WINDOWS/tirvo-pack.exe" "$shipped/"
  DESTDIR=$shipped/root cmake --install "$HOST" >"$private/install.log" 2>&1 ||
    fail "cmake --install of $HOST failed: $(tail -3 "$private/install.log")"
  for f in usr/bin/tirvo-pack usr/share/man/man1/tirvo-pack.1.gz usr/share/tirvo/TirvoSetup.exe; do
    [ -f "$shipped/root/$f" ] || fail "cmake --install of $HOST gave no /$f"
  done
  install -D -m 0644 "$src/tools/tirvo-pack/copyright" "$shipped/root/usr/share/doc/tirvo-pack/copyright"
  # The first line of --version of the compiler that CMake found for a tree.
  compiler_version() {
    local found
    found=$(sed -n "s/^set($2 \"\\(.*\\)\")\$/\\1/p" "$1"/CMakeFiles/[0-9]*/"$3" | tail -1)
    [ -n "$found" ] && "$found" --version | sed -n 1p
  }
  {
    echo "tree=$tree"
    echo "project=$project"
    echo "windows_c_compiler=$(compiler_version "$WINDOWS" CMAKE_C_COMPILER CMakeCCompiler.cmake)"
    echo "windows_cxx_compiler=$(compiler_version "$WINDOWS" CMAKE_CXX_COMPILER CMakeCXXCompiler.cmake)"
    echo "host_c_compiler=$(compiler_version "$HOST" CMAKE_C_COMPILER CMakeCCompiler.cmake)"
    echo "host_cxx_compiler=$(compiler_version "$HOST" CMAKE_CXX_COMPILER CMakeCXXCompiler.cmake)"
    shipped_sums | sed 's/^/shipped=/'
  } >"$stamp.new"
  mv -- "$stamp.new" "$stamp"
fi
rebuild="drop --no-build"
# From here on a release reads the release build only through the stamp, in
# both modes: what a full run just built, or what an earlier one did.
[ -f "$stamp" ] || fail "$private holds no finished release build: $rebuild"
stamped() { sed -n "s/^$1=//p" "$stamp" | sed -n 1p; }
[ "$(stamped tree)" = "$tree" ] ||
  fail "$private was built from another source (git tree $(stamped tree)) than the work tree's ($tree): $rebuild"
changed=$( { diff <(sed -n 's/^shipped=//p' "$stamp") <(shipped_sums) || :; } |
  sed -n 's/^[<>] \([0-9a-f]\{64\}\|[a-z]\)  //p' | sed -n 1p)
[ -z "$changed" ] || fail "$shipped/$changed is not what the release build made: $rebuild"
for compiler in windows_c_compiler windows_cxx_compiler host_c_compiler host_cxx_compiler; do
  [ -n "$(stamped $compiler)" ] || fail "$stamp records no $compiler: $rebuild"
done
project=$(stamped project)
[[ $project =~ ^([0-9]+)\.([0-9]+)\.([0-9]+)(\.([0-9]+))?$ ]] || fail "no version in project() of CMakeLists.txt"
version=${BASH_REMATCH[1]}.${BASH_REMATCH[2]}.${BASH_REMATCH[3]}
version_record=$version.${BASH_REMATCH[5]:-0}

# What ships must be of this source's version: the launcher's version record
# (VS_FIXEDFILEINFO's file version, after its signature), the Windows tool's
# --version text, the Linux tool's --version.
fixed=$(export LC_ALL=C; grep -obaP '\xbd\x04\xef\xfe' "$shipped/TirvoSetup.exe" | sed -n '1s/:.*//p') ||
  fail "$shipped/TirvoSetup.exe has no version record"
read -r high low < <(od -An -tu4 -j $((fixed + 8)) -N 8 "$shipped/TirvoSetup.exe")
launcher_version=$((high >> 16)).$((high & 0xffff)).$((low >> 16)).$((low & 0xffff))
[ "$launcher_version" = "$version_record" ] ||
  fail "$shipped/TirvoSetup.exe is version $launcher_version, the source $version_record"
LC_ALL=C grep -qaP "tirvo-pack \Q$version\E\x00" "$shipped/tirvo-pack.exe" ||
  fail "$shipped/tirvo-pack.exe is not version $version"
host_version=$("$shipped/root/usr/bin/tirvo-pack" --version) || fail "$shipped/root/usr/bin/tirvo-pack --version failed"
[ "$host_version" = "tirvo-pack $version" ] ||
  fail "$shipped/root/usr/bin/tirvo-pack says '$host_version', the source is version $version"

# On leaving, the work folder goes, unless it holds the only copy of the previous
# release (a run stopped between the two renames of a file system that cannot
# exchange), which is put back first. Signals are ignored meanwhile, by what it
# runs too, so that a second Ctrl+C cannot cut it short.
work=
cleanup() {
  trap '' INT TERM HUP
  [ -n "$work" ] || return 0
  if [ -d "$work/previous" ] && [ ! -e "$RELEASE" ] && [ ! -L "$RELEASE" ]; then
    mv -T -- "$work/previous" "$RELEASE" ||
      { echo "release: the previous release is in $work/previous: move it back to $RELEASE" >&2; return; }
  fi
  rm -rf -- "$work"
}
interrupted() {
  cleanup
  trap - EXIT
  if [ -d "$RELEASE" ] && [ "$(stat -c %i -- "$RELEASE")" = "${new_release:-}" ]; then
    echo "release: interrupted by SIG$1 after the new release was put in place at $RELEASE" >&2
  else
    echo "release: interrupted by SIG$1: nothing was released; $RELEASE is as it was" >&2
  fi
  trap - "$1"
  kill -s "$1" $$
}
trap cleanup EXIT
for signal in INT TERM HUP; do
  trap "interrupted $signal" $signal
done
# Everything is made in a folder beside the release and takes its place only once
# complete. While the run lives it holds the lock of .release.sh in it, by which
# a later run tells a folder left by a killed run from one in use; the file gets
# that name only once locked.
mkdir -p -- "$release_parent"
work=$(mktemp -d "$RELEASE.new.XXXXXX")
exec {work_lock}>"$work/.lock"
flock -n "$work_lock"
ln -- "$work/.lock" "$work/.release.sh"
staged=$work/release
mkdir "$staged"
cp -- "$shipped/TirvoSetup.exe" "$shipped/tirvo-pack.exe" "$staged/"

# What ships, and the compilers that made it, are taken now, as the stamp has
# them; the release build is then free for the next run, and nothing of it is
# read again.
deb=tirvo-pack_${version}_amd64.deb
root=$work/debian/tirvo-pack
install -d -m 0755 "$root" "$root/DEBIAN"
cp -R -- "$shipped/root/usr" "$root/"
windows_c=$(stamped windows_c_compiler) windows_cxx=$(stamped windows_cxx_compiler)
host_c=$(stamped host_c_compiler) host_cxx=$(stamped host_cxx_compiler)
exec {private_lock}>&-

if [ -n "$cert" ]; then
  # Checked against the given certificate alone (its SHA-256), through the chain
  # in its file up to a root there or among the system's, and without the
  # network: a CRL named in a certificate is not fetched, as the launcher fetches
  # none. Only the authority of --timestamp is asked, for a bounded time.
  cat "$cert" >"$work/trusted.pem"
  [ ! -r /etc/ssl/certs/ca-certificates.crt ] || cat /etc/ssl/certs/ca-certificates.crt >>"$work/trusted.pem"
  for program in TirvoSetup.exe tirvo-pack.exe; do
    # The signing time is the release's own, so that one key signs one commit
    # to the same bytes; only --timestamp adds an authority's time.
    signed=0
    ${timestamp:+timeout --foreground -k 5 "$timestamp_timeout"} osslsigncode sign -certs "$cert" -key "$key" \
      -h sha256 -n Tirvo -time "$SOURCE_DATE_EPOCH" ${timestamp:+-ts "$timestamp"} -in "$staged/$program" \
      -out "$staged/$program.signed" >"$work/sign.log" 2>&1 || signed=$?
    case $timestamp:$signed in
      *:0) ;;
      ?*:124 | ?*:137) fail "the timestamp authority $timestamp did not answer within $timestamp_timeout s" \
        "(--timestamp-timeout); nothing was released" ;;
      *) fail "osslsigncode could not sign $program: $(tail -3 "$work/sign.log")" ;;
    esac
    mv "$staged/$program.signed" "$staged/$program"
    if ! osslsigncode verify -ignore-crl -ignore-cdp -CAfile "$work/trusted.pem" -require-leaf-hash "sha256:$leaf" \
      -in "$staged/$program" >"$work/verify.log" 2>&1 || ! grep -qx 'Signature verification: ok' "$work/verify.log"; then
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

# The Debian package: what the host tree's cmake --install put under /usr, with
# the release's own launcher in place of the tree's (the same bytes unless it was
# signed) and Debian's documents, laid out as dpkg-shlibdeps expects a package
# being built: debian/control beside debian/<package>/.
maintainer=${TIRVO_DEB_MAINTAINER:-Maubrac <tirvo@maubrac.invalid>}
# Copies are made under the umask; a package's folders and programs are 0755,
# its other files 0644.
find "$root/usr" -type d -exec chmod 0755 {} +
find "$root/usr" -type f -exec chmod 0644 {} +
chmod 0755 "$root/usr/bin/tirvo-pack"
install -m 0644 "$staged/TirvoSetup.exe" "$root/usr/share/tirvo/TirvoSetup.exe"
docs=$root/usr/share/doc/tirvo-pack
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
  if [ -n "$cert" ]; then
    echo "signed_by=$signer"
    echo "signer_sha256=$leaf"
  else
    echo "signed_by=nobody"
  fi
  echo "timestamp=${timestamp:-none}"
} >"$staged/BUILDINFO"
(cd "$staged" && sha256sum TirvoSetup.exe tirvo-pack.exe "$deb" BUILDINFO >SHA256SUMS)

# Judged again: something may have been put in the folder during the build. Then
# the two folders trade places in one step, after which the work folder holds
# the previous release, for the cleanup to remove. Where the file system cannot
# exchange, the previous release is moved aside first, into the work folder,
# from where the cleanup puts it back if the run stops before the new one is in
# place.
check_release_folder
new_release=$(stat -c %i -- "$staged")
placed="could not put the release in place at $RELEASE"
if [ -e "$RELEASE" ]; then
  exchanged=0
  python3 "$TIRVO_ROOT/scripts/lib/exchange.py" "$staged" "$RELEASE" 2>"$work/exchange.log" || exchanged=$?
  case $exchanged in
    0) ;;
    3) mv -T -- "$RELEASE" "$work/previous" || fail "$placed"
      mv -T -- "$staged" "$RELEASE" || fail "$placed" ;;
    *) fail "$placed: $(cat "$work/exchange.log")" ;;
  esac
else
  mv -T -- "$staged" "$RELEASE" || fail "$placed"
fi
dirty_note=
[ $dirty = no ] || dirty_note=" and uncommitted changes"
echo "release ${version} (commit ${commit:0:12}${dirty_note})${cert:+, signed}${timestamp:+ and countersigned}: $RELEASE"
cat "$RELEASE/SHA256SUMS"
