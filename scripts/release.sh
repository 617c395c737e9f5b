#!/usr/bin/env bash
# Builds, signs and checks a release of the player in one command, and prints
# what to publish. It refuses to finish a release without a signature or
# without a timestamp: an installed player refuses updates that are not
# signed like itself, and a signature without a timestamp dies with its
# certificate.
#
#   scripts/release.sh --pkcs12 station.pfx --timestamp http://timestamp.example/ [options]
#
# Options (each may also come from the environment variable named):
#   --pkcs12 FILE        code-signing certificate and key (RELEASE_PKCS12)
#   --password-file FILE file holding the PKCS#12 password; otherwise
#                        RELEASE_PKCS12_PASSWORD, otherwise it is asked for on
#                        the terminal. The password is never written to disk
#                        nor put on a command line.
#   --timestamp URL      RFC 3161 time-stamping service (RELEASE_TIMESTAMP_URL)
#   --ca-file FILE       roots trusted when checking the signature
#                        (default: the system's; RELEASE_CA_FILE)
#   --tsa-ca-file FILE   roots trusted when checking the timestamp
#                        (default: the system's; RELEASE_TSA_CA_FILE)
#   --player-url URL     the player address built in (default: the build's own,
#                        the production address; RELEASE_PLAYER_URL). It must be
#                        https.
#   --out DIR            where the build and the release go (default: build/release)
#   --development        a development build: unsigned without --pkcs12, no
#                        timestamp without --timestamp, the development edition
#                        (a --player-url whose host begins with "dev."), and an
#                        uncommitted tree is built as it stands. Never publish it.
#   --version TEXT       with --development: the version built in instead of the
#                        tree's (test editions of several versions)
#   --display-name TEXT  with --development: the name built in instead of the
#                        tree's
#   --rollout-days DAYS  in the release manifest: how many days the rollout
#                        takes to reach every player (default 7; 0: all at once)
#   --paused             in the release manifest: the rollout paused from the
#                        start (publish, then unpause by editing the manifest)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

pkcs12=${RELEASE_PKCS12:-}
password_file=""
timestamp=${RELEASE_TIMESTAMP_URL:-}
ca_file=${RELEASE_CA_FILE:-}
tsa_ca_file=${RELEASE_TSA_CA_FILE:-}
player_url=${RELEASE_PLAYER_URL:-}
out="$repo/build/release"
development=0
app_version=""
display_name=""
rollout_days=7
paused=false

refuse() {
  echo "release: refused: $*" >&2
  exit 1
}
usage() {
  echo "usage:" >&2
  sed -n '/^#   scripts/,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
  exit 2
}

while (($#)); do
  case "$1" in
    --pkcs12) pkcs12=${2:?}; shift 2 ;;
    --password-file) password_file=${2:?}; shift 2 ;;
    --timestamp) timestamp=${2:?}; shift 2 ;;
    --ca-file) ca_file=${2:?}; shift 2 ;;
    --tsa-ca-file) tsa_ca_file=${2:?}; shift 2 ;;
    --player-url) player_url=${2:?}; shift 2 ;;
    --out) out=${2:?}; shift 2 ;;
    --development) development=1; shift ;;
    --version) app_version=${2:?}; shift 2 ;;
    --display-name) display_name=${2:?}; shift 2 ;;
    --rollout-days) rollout_days=${2:?}; shift 2 ;;
    --paused) paused=true; shift ;;
    -h|--help) usage ;;
    *) echo "release: unknown option $1" >&2; usage ;;
  esac
done

for tool in git cmake osslsigncode openssl sha256sum node x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || refuse "$tool is missing (scripts/install-deps.sh installs it)"
done

# --- what the caller gave, checked before anything is built -------------------

if { [[ -n $app_version ]] || [[ -n $display_name ]]; } && ((!development)); then
  refuse "--version and --display-name are for development builds: a release takes its version and name from the committed tree"
fi
if ! [[ $rollout_days =~ ^(0|[1-9][0-9]{0,2})(\.[0-9]{1,6})?$ ]] || ((${rollout_days%.*} > 365)) ||
  [[ $rollout_days == 365.*[1-9]* ]]; then
  refuse "--rollout-days is $rollout_days; it takes a number of days from 0 to 365, such as 7 or 0.5"
fi
if [[ -z $pkcs12 ]] && ((!development)); then
  refuse "no code-signing certificate (--pkcs12): a release must be signed. An unsigned build is a development build: ask for one with --development."
fi
if [[ -z $timestamp ]] && ((!development)); then
  refuse "no time-stamping service (--timestamp): a release's signature must carry a timestamp, or it stops being valid when the certificate expires. A build without one is a development build: ask for one with --development."
fi

# The password lives in this shell alone: never in the environment of the
# builds (cmake, the compilers, build scripts) nor on a command line. It
# reaches openssl and osslsigncode through a pipe.
password=""
password_from_environment=${RELEASE_PKCS12_PASSWORD-}
password_in_environment=${RELEASE_PKCS12_PASSWORD+set}
unset RELEASE_PKCS12_PASSWORD
if [[ -n $pkcs12 ]]; then
  [[ -r $pkcs12 ]] || refuse "cannot read the PKCS#12 file $pkcs12"
  if [[ -n $password_file ]]; then
    [[ -r $password_file ]] || refuse "cannot read the password file $password_file"
    IFS= read -r password < "$password_file" || true
  elif [[ -n $password_in_environment ]]; then
    password=$password_from_environment
  elif [[ -t 0 ]]; then
    IFS= read -rs -p "Password for $pkcs12: " password
    echo >&2
  else
    refuse "no password for $pkcs12 (--password-file, RELEASE_PKCS12_PASSWORD, or a terminal to ask on)"
  fi
  # A wrong password should show now, not after the build. Files made by
  # older tools use ciphers OpenSSL 3 keeps in its legacy provider.
  opens() { openssl pkcs12 -in "$pkcs12" -nokeys -noout -passin file:<(printf '%s' "$password") "$@" 2>/dev/null; }
  opens || opens -legacy || refuse "cannot open $pkcs12 with the password given"
fi
password_from_environment=""

# --- the source: a committed tree, built as it is in git -----------------------

cd "$repo"
commit=$(git rev-parse HEAD)
dirty=$(git status --porcelain --untracked-files=normal)
if [[ -n $dirty ]] && ((!development)); then
  refuse "the working tree has uncommitted changes; a release is built from a commit:
$dirty"
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
# Always extracted afresh: a tree left by an earlier run, whole or not, is
# never trusted to be the commit's.
if [[ -z $dirty ]]; then
  source_dir="$out/source-$commit"
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  git archive "$commit" | tar -x -C "$source_dir"
  described="commit $commit"
else
  source_dir="$out/source-working-tree"
  rm -rf "$source_dir"
  mkdir -p "$source_dir"
  git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
    [[ -e $file ]] && cp --parents -P "$file" "$source_dir/"
  done
  described="commit $commit with uncommitted changes"
fi

# --- the build settings, checked by the program's own rules before building -----

echo "release: configuring $described in $source_dir" >&2
configure=(cmake --preset windows)
[[ -n $player_url ]] && configure+=("-DPLAYER_URL=$player_url")
[[ -n $app_version ]] && configure+=("-DPLAYER_APP_VERSION=$app_version")
[[ -n $display_name ]] && configure+=("-DPLAYER_DISPLAY_NAME=$display_name")
(
  cd "$source_dir"
  "${configure[@]}" >/dev/null
  cmake --preset host >/dev/null
  cmake --build --preset host --target program_check
) >&2 || refuse "the build failed"
program_check="$source_dir/build/host/tools/program-check/program_check"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$source_dir/build/windows/CMakeCache.txt"; }
version=$(cache_value PLAYER_APP_VERSION)
url=$(cache_value PLAYER_URL)
[[ $url == https://* ]] || refuse "PLAYER_URL is $url; the player address must be https"
edition=$("$program_check" edition "$url") || refuse "cannot tell the edition of $url"
if [[ $edition == development ]] && ((!development)); then
  refuse "PLAYER_URL is $url, which makes the development edition; a release is the production edition"
fi
if [[ $edition != development ]] && ((development)); then
  refuse "PLAYER_URL is $url, which makes the production edition; a development build needs a development address (--player-url with a host beginning with \"dev.\")"
fi

# --- build ----------------------------------------------------------------------

echo "release: building $described" >&2
(cd "$source_dir" && cmake --build --preset windows --target RadioKAMBRUL) >&2 || refuse "the build failed"
built="$source_dir/build/windows/bin/RadioKAMBRUL.exe"

# --- sign ---------------------------------------------------------------------

# The file is made and checked under a name nobody publishes, and takes its
# publish name only once every check passed; whatever ends the script before
# then removes it.
suffix=""
((development)) && suffix="-development"
release="$out/RadioKAMBRUL-$version$suffix.exe"
unchecked="$out/.RadioKAMBRUL-$version$suffix.exe.unchecked-$$"
# The release manifest the station's page reads (page-kit/), beside the build.
manifest="$out/manifest$suffix.json"
unchecked_manifest="$out/.manifest$suffix.json.unchecked-$$"
trap 'rm -f "$unchecked" "$unchecked_manifest"' EXIT
trap 'exit 130' INT TERM HUP
# A manifest left by an earlier run could name the file removed here.
rm -f "$release" "$manifest"
if [[ -n $pkcs12 ]]; then
  sign=(osslsigncode sign -pkcs12 "$pkcs12" -h sha256 -in "$built" -out "$unchecked")
  [[ -n $timestamp ]] && sign+=(-ts "$timestamp")
  "${sign[@]}" -readpass <(printf '%s' "$password") >&2 || refuse "signing failed (see osslsigncode's messages above)"
else
  cp "$built" "$unchecked"
fi
password=""

# --- check what came out --------------------------------------------------------

"$program_check" "$unchecked" >&2 || refuse "$(basename "$release") is not a whole 64-bit Windows GUI program"

signer="" issuer="" stamped=""
if [[ -n $pkcs12 ]]; then
  verify=(osslsigncode verify -in "$unchecked")
  [[ -n $ca_file ]] && verify+=(-CAfile "$ca_file")
  [[ -n $tsa_ca_file ]] && verify+=(-TSA-CAfile "$tsa_ca_file")
  report=$("${verify[@]}" 2>&1) || { echo "$report" >&2; refuse "osslsigncode verify failed"; }
  grep -q '^Signature verification: ok' <<<"$report" ||
    { echo "$report" >&2; refuse "the signature does not verify"; }
  # The signer's certificate is listed first, before the chain.
  signer=$(sed -n "/^Signer's certificate:/,/^\$/s/^[[:space:]]*Subject: //p" <<<"$report" | head -n 1)
  issuer=$(sed -n "/^Signer's certificate:/,/^\$/s/^[[:space:]]*Issuer : //p" <<<"$report" | head -n 1)
  [[ -n $signer ]] || { echo "$report" >&2; refuse "no signer found in the signature"; }
  if grep -q '^Timestamp Server Signature verification: ok' <<<"$report"; then
    stamped=$(sed -n 's/^[[:space:]]*Timestamp time: //p' <<<"$report" | head -n 1)
  fi
  if [[ -z $stamped ]] && ((!development)); then
    echo "$report" >&2
    refuse "the signature carries no timestamp that verifies (a TSA root outside the system's store needs --tsa-ca-file)"
  fi
fi

# --- what to publish ------------------------------------------------------------

size=$(stat -c %s "$unchecked")
sha256=$(sha256sum "$unchecked" | cut -d' ' -f1)
manifest_edition=production
((development)) && manifest_edition=development
published=$(date -u +%Y-%m-%dT%H:%M:%SZ)
printf '{\n  "version": "%s",\n  "url": "%s",\n  "size": %s,\n  "sha256": "%s",\n  "published": "%s",\n  "rolloutDays": %s,\n  "paused": %s,\n  "edition": "%s"\n}\n' \
  "$version" "$(basename "$release")" "$size" "$sha256" "$published" "$rollout_days" "$paused" \
  "$manifest_edition" >"$unchecked_manifest"
# Checked by the kit the page runs, from the tree built: a manifest it would
# ignore is no release. Its address stands for wherever the station puts it.
checked=$(node --input-type=module -e '
  import { readFileSync } from "node:fs";
  import { pathToFileURL } from "node:url";
  const { checkManifest } = await import(pathToFileURL(process.argv[1]));
  let value;
  try { value = JSON.parse(readFileSync(process.argv[2], "utf8")); } catch (e) { console.log(e.message); process.exit(1); }
  const checked = checkManifest(value, "https://releases.invalid/manifest.json");
  if (!checked.ok) { console.log(checked.reason); process.exit(1); }
' "$source_dir/page-kit/kambrul-kit.js" "$unchecked_manifest" 2>&1) ||
  refuse "the release manifest is not one the page kit accepts: $checked"

mv -f "$unchecked" "$release"
mv -f "$unchecked_manifest" "$manifest"
echo
((development)) && echo "DEVELOPMENT BUILD: do not publish."
echo "file:      $release"
echo "name:      $(basename "$release")"
echo "size:      $size bytes"
echo "sha256:    $sha256"
echo "version:   $version"
echo "address:   $url"
echo "source:    $described"
echo "manifest:  $manifest (rollout $rollout_days days$([[ $paused == true ]] && echo ", paused"))"
if [[ -n $signer ]]; then
  echo "signer:    $signer"
  echo "issuer:    $issuer"
  echo "timestamp: ${stamped:-none}"
else
  echo "signer:    none (unsigned: installed players accept any update from this build)"
fi
