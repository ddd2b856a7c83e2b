#!/bin/sh
# Signs a Windows build's release zip as `make sign` does, with a throw-away self-signed
# certificate, and checks the signatures: each module and program verifies against that
# certificate and against no other, the signed zip is the same on a second run, a wrong
# password signs nothing, and the signed host still runs.
#   sign_test.sh SOURCE_DIR BUILD_DIR PYTHON WINE_RUN
set -eu
source=$1
build=$2
python=$3
wine_run=$4
work=$build/signing
rm -rf "$work"
mkdir -p "$work"
cd "$work"

quiet() { "$@" > log 2>&1 || { cat log; exit 1; }; }

# A signer, and another whose certificate must not verify the first one's signatures.
for signer in signer other; do
  quiet openssl req -x509 -newkey rsa:2048 -nodes -keyout $signer.key -out $signer.pem -days 2 \
    -subj "/CN=Korvane test $signer" -addext keyUsage=digitalSignature \
    -addext extendedKeyUsage=codeSigning
  quiet openssl pkcs12 -export -inkey $signer.key -in $signer.pem -out $signer.p12 \
    -passout pass:korvane-test
done

export KORVANE_SIGN_PKCS12="$work/signer.p12" KORVANE_SIGN_PASSWORD=korvane-test
unset KORVANE_SIGN_TIMESTAMP_URL
quiet "$python" "$source/cmake/package.py" --sign first "$build"
quiet "$python" "$source/cmake/package.py" --sign second "$build"
zip=$(ls first/*.zip)
cmp "$zip" "second/$(basename "$zip")" || { echo "two signings of the same build differ"; exit 1; }
(cd first && sha256sum -c SHA256SUMS > /dev/null) || { echo "SHA256SUMS does not match"; exit 1; }
echo "signed twice, the same bytes: $(basename "$zip")"

mkdir unpacked
"$python" -m zipfile -e "$zip" unpacked
modules=$(find unpacked -name '*.dll' -o -name '*.exe' | sort)
[ -n "$modules" ] || { echo "no module in $zip"; exit 1; }
for module in $modules; do
  osslsigncode verify -CAfile signer.pem -in "$module" > log 2>&1 ||
    { cat log; echo "FAILED: $module does not verify against its signer"; exit 1; }
  if osslsigncode verify -CAfile other.pem -in "$module" > log 2>&1; then
    echo "FAILED: $module verifies against another certificate"; exit 1
  fi
  echo "signed, verified by its signer alone: ${module#unpacked/}"
done
if osslsigncode verify -CAfile signer.pem -in "$build/Korvane.dll" > log 2>&1; then
  echo "FAILED: the build's unsigned Korvane.dll verifies"; exit 1
fi

# A wrong password stops the signing.
if KORVANE_SIGN_PASSWORD=wrong "$python" "$source/cmake/package.py" --sign wrong "$build" > log 2>&1; then
  echo "FAILED: a wrong password signed the zip"; exit 1
fi
echo "a wrong password signs nothing"

host=$(find unpacked -name korvane_host.exe)
output=$(cd "$(dirname "$host")" && "$wine_run" ./korvane_host.exe 7,8,9 3 | tr -d '\r')
[ "$output" = 8 ] || { echo "FAILED: the signed korvane_host printed [$output]"; exit 1; }
echo "the signed korvane_host 7,8,9 3 prints 8"
