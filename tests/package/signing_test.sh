#!/usr/bin/env bash
# Authenticode signing of the Windows release (scripts/package windows) with a throwaway
# certificate authority and code-signing certificate made here: the program, the uninstaller
# and the setup verify against that authority, a byte changed in a signed file fails, a
# rebuild with the release's signatures put back is the signed setup byte for byte (and a
# signature of another file is refused), and the signed setup installs, runs and uninstalls
# under Wine (tests/windows/installer_test.sh). Usage: signing_test.sh TESTS_EXE (the Windows
# test binary, the installer test's stand-in browser)
set -euo pipefail
stand_in=$(realpath "$1")
cd "$(dirname "$0")/../.."

fail() {
  echo "signing: $*" >&2
  exit 1
}

work=$(mktemp -d /tmp/velkora-signing.XXXXXX)
trap 'rm -rf "$work"' EXIT
dir=build/package-windows

echo "signing: a throwaway certificate authority and code-signing certificate"
(
  cd "$work"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Velkora Test Root" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
    -keyout ca.key -out ca.pem
  openssl req -newkey rsa:2048 -nodes -subj "/CN=Velkora Test Signing" -keyout signing.key \
    -out signing.csr
  printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature \
    extendedKeyUsage=codeSigning >signing.ext
  openssl x509 -req -days 2 -in signing.csr -CA ca.pem -CAkey ca.key -CAcreateserial \
    -extfile signing.ext -out signing.pem
  printf 'correct horse\n' >password
  openssl pkcs12 -export -inkey signing.key -in signing.pem -certfile ca.pem \
    -passout file:password -out signing.p12
) >"$work/openssl.log" 2>&1 || { cat "$work/openssl.log" >&2; fail "openssl could not make the certificates"; }

echo "signing: a wrong password stops the build"
if VELKORA_SIGN_PKCS12=$work/signing.p12 VELKORA_SIGN_PASSWORD=wrong \
  scripts/package windows >"$work/package.log" 2>&1; then
  fail "a wrong password signed"
fi
grep -q "sign: program: osslsigncode could not sign" "$work/package.log" ||
  { cat "$work/package.log" >&2; fail "the wrong password was not reported"; }

echo "signing: the release, signed"
VELKORA_SIGN_PKCS12=$work/signing.p12 VELKORA_SIGN_PASSWORD_FILE=$work/password \
  scripts/package windows >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package could not sign"; }
! grep -q unsigned "$work/package.log" || fail "a signed build said it is unsigned"
! grep -q "correct horse" "$work/package.log" || fail "the password is in the build's output"
setup=$(tail -n 1 "$work/package.log")
program=$dir/packaging/signed/velkora-time-tracker.exe
# The built program stays unsigned, as a rebuild makes it; the packed copy is signed.
osslsigncode remove-signature -in "$program" -out "$work/unsigned.exe" >/dev/null
cmp -s "$work/unsigned.exe" "$dir/src/velkora-time-tracker.exe" ||
  fail "the signed program without its signature is not the built program"
(cd "$dir" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the signed setup"

verify() { osslsigncode verify -CAfile "$work/ca.pem" -in "$1" >"$work/verify.txt" 2>&1; }
for file in "$program" "$setup"; do
  verify "$file" || { cat "$work/verify.txt" >&2; fail "$file does not verify"; }
  grep -q 'Message digest algorithm *: SHA256' "$work/verify.txt" || fail "$file is not signed with SHA-256"
  # One byte changed, in the middle of the file, and the signature no longer holds.
  cp "$file" "$work/changed.exe"
  offset=$(($(stat -c %s "$file") / 2))
  byte=$(od -An -tu1 -j "$offset" -N1 "$file" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek="$offset" conv=notrunc status=none
  ! verify "$work/changed.exe" || fail "$file with a byte changed still verifies"
done
for role in program uninstaller setup; do
  [ -s "$dir/signatures/$role.der" ] || fail "no signature kept for the $role"
done

echo "signing: a rebuild with the release's signatures put back"
cp -r "$dir/signatures" "$work/release-signatures"
cp "$setup" "$work/release-setup.exe"
VELKORA_SIGNATURES=$work/release-signatures VELKORA_SIGN_CA_FILE=$work/ca.pem \
  scripts/package windows >"$work/rebuild.log" 2>&1 || { cat "$work/rebuild.log" >&2; fail "the rebuild could not take the signatures"; }
cmp "$setup" "$work/release-setup.exe" || fail "the rebuild with the release's signatures is not the release"
# The signature of another file does not fit: the build stops.
cp "$work/release-signatures/setup.der" "$work/release-signatures/uninstaller.der"
if VELKORA_SIGNATURES=$work/release-signatures VELKORA_SIGN_CA_FILE=$work/ca.pem \
  scripts/package windows >"$work/rebuild.log" 2>&1; then
  fail "a rebuild took the setup's signature for the uninstaller"
fi
grep -q "uninstaller.der does not fit this uninstaller" "$work/rebuild.log" ||
  { cat "$work/rebuild.log" >&2; fail "the refused signature was not named"; }

echo "signing: the signed setup under Wine"
# Signed again for the installer test, with the password from the environment this time (the
# release above read it from a file).
VELKORA_SIGN_PKCS12=$work/signing.p12 VELKORA_SIGN_PASSWORD="$(head -n 1 "$work/password")" \
  scripts/package windows >"$work/package.log" 2>&1 || { cat "$work/package.log" >&2; fail "scripts/package could not sign"; }
! grep -q "correct horse" "$work/package.log" || fail "the password from the environment is in the build's output"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$dir/CMakeCache.txt")
bash tests/windows/installer_test.sh "$PWD/$setup" "$PWD/$program" "$version" "$stand_in" \
  "$(command -v makensis)" "$PWD/packaging/windows/installer.nsi" "$PWD/src/app/velkora.ico" "$work/ca.pem"
echo "signing: the program, the uninstaller and the setup are signed and verify"
