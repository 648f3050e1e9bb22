#!/usr/bin/env bash
# Signed copies of a test program for the update's publisher check: two publishers, each a
# self-signed code-signing certificate of its own, and a copy whose bytes were changed after
# signing.
#   sign.sh PROGRAM OUTPUT_FOLDER
set -euo pipefail
program=$1 out=$2
mkdir -p "$out"
cd "$out"
for who in a b; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -keyout "$who.key" \
    -out "$who.crt" -subj "/C=IR/O=Vesk Test Publisher $who/CN=Vesk Test Publisher $who" \
    -addext "keyUsage=critical,digitalSignature" -addext "extendedKeyUsage=codeSigning" \
    2>/dev/null
  openssl x509 -in "$who.crt" -outform DER -out "$who.cer"
done
sign() {
  rm -f "$3"
  osslsigncode sign -certs "$1.crt" -key "$1.key" -h sha256 -n "Vesk DNS" -in "$2" -out "$3" \
    >/dev/null
}
sign a "$program" signed-a.exe
sign a "$program" signed-a-again.exe
sign b "$program" signed-b.exe
# One byte of the code changed after signing: the signature no longer matches the file.
cp signed-a-again.exe tampered-a.exe
printf 'X' | dd of=tampered-a.exe bs=1 seek=1100 conv=notrunc status=none
