#!/usr/bin/env bash
# Signs one Windows file in place with Authenticode (SHA-256), through osslsigncode.
# Usage: sign.sh ROLE FILE, where ROLE (program, uninstaller or setup) names the signature.
#
# With a certificate: VELKORA_SIGN_PKCS12 names a PKCS#12 file (the certificate, its chain and
# its key), and its password is in VELKORA_SIGN_PASSWORD or in the file named by
# VELKORA_SIGN_PASSWORD_FILE. The password reaches osslsigncode through a pipe, never on a
# command line. VELKORA_SIGN_TIMESTAMP_URL, when set, names an RFC 3161 time-stamp server.
# The signature is kept as $VELKORA_SIGNATURES/ROLE.der.
#
# Without a certificate, the signature kept in $VELKORA_SIGNATURES/ROLE.der is put back
# instead, checked against the certificate authorities in VELKORA_SIGN_CA_FILE. That only
# succeeds on a file byte for byte the one that was signed, which is how a rebuild is checked
# against a signed release.
set -euo pipefail

role=$1 file=$2
fail() {
  echo "sign: $role: $*" >&2
  exit 1
}
[ -n "${VELKORA_SIGNATURES:-}" ] || fail "VELKORA_SIGNATURES names no folder for the signatures"
signature=$VELKORA_SIGNATURES/$role.der
signed=$file.signed
rm -f "$signed"
trap 'rm -f "$signed"' EXIT

# Signs with the password read from the file $1, and keeps the signature.
sign_with_password_from() {
  local timestamp=()
  [ -z "${VELKORA_SIGN_TIMESTAMP_URL:-}" ] || timestamp=(-ts "$VELKORA_SIGN_TIMESTAMP_URL")
  osslsigncode sign -pkcs12 "$VELKORA_SIGN_PKCS12" -readpass "$1" -h sha256 \
    -n "Velkora Time Tracker" "${timestamp[@]}" -in "$file" -out "$signed" >/dev/null ||
    fail "osslsigncode could not sign $file"
  mkdir -p "$VELKORA_SIGNATURES"
  rm -f "$signature"
  osslsigncode extract-signature -in "$signed" -out "$signature" >/dev/null ||
    fail "osslsigncode could not keep the signature of $file"
}

if [ -n "${VELKORA_SIGN_PKCS12:-}" ]; then
  if [ -n "${VELKORA_SIGN_PASSWORD_FILE:-}" ]; then
    sign_with_password_from "$VELKORA_SIGN_PASSWORD_FILE"
  elif [ -n "${VELKORA_SIGN_PASSWORD+set}" ]; then
    sign_with_password_from <(printf '%s' "$VELKORA_SIGN_PASSWORD")
  else
    fail "no password: set VELKORA_SIGN_PASSWORD or VELKORA_SIGN_PASSWORD_FILE"
  fi
else
  [ -f "$signature" ] || fail "no certificate (VELKORA_SIGN_PKCS12) and no signature $signature"
  [ -n "${VELKORA_SIGN_CA_FILE:-}" ] || fail "VELKORA_SIGN_CA_FILE names no certificate authority to check $signature with"
  osslsigncode attach-signature -sigin "$signature" -CAfile "$VELKORA_SIGN_CA_FILE" \
    -in "$file" -out "$signed" >/dev/null ||
    fail "$signature does not fit this $role: the file differs from the one signed, or the certificate does not chain to $VELKORA_SIGN_CA_FILE"
fi
mv "$signed" "$file"
