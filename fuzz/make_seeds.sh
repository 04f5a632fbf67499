#!/usr/bin/env bash
# Writes the seed corpus of fuzz_inspect_cert into $1: the certificates the inspection tests use, in PEM and
# DER, made by openssl now, plus the committed golden certificate.
set -euo pipefail
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
ossl() { openssl "$@" < /dev/null > /dev/null 2>&1; }

ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp384r1 -out ec.key
ossl genpkey -algorithm ED25519 -out ed.key
printf '[req]\ndistinguished_name = dn\n[dn]\n' > v1.cnf
printf '[req]\ndistinguished_name = dn\nx509_extensions = v3\n[dn]\n[v3]\nnsComment = caf\351\n' > latin.cnf

req() { local name=$1 key=$2 subj=$3; shift 3; ossl req -x509 -new -key "$key" -subj "$subj" -days 30 "$@" -out "$name.pem"; }
req rsa256 rsa.key "/C=DE/O=Example Org/CN=server.example" -sha256 -addext "subjectAltName=DNS:a.example,IP:192.0.2.1"
req rsa1 rsa.key "/CN=legacy" -sha1
req ec384 ec.key "/CN=ecdsa" -sha384
req ed ed.key "/CN=edwards" -addext "1.2.3.4.5=ASN1:UTF8String:hello"
req utf8 ed.key "/CN=Café/OU=First/OU=Second" -utf8
req v1 ed.key "/CN=version one" -config v1.cnf
req pss256 rsa.key "/CN=pss" -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256
req pssempty rsa.key "/CN=pss defaults" -sha1 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:20
req latin ed.key "/CN=latin" -config latin.cnf
ossl x509 -in rsa256.pem -trustout -addtrust serverAuth -out trusted.pem
for pem in *.pem; do
  cp "$pem" "$out/"
  ossl x509 -in "$pem" -outform DER -out "$out/${pem%.pem}.der"
done
# Inner and outer signature identifiers patched to two different unknown ones.
perl -0777 -e '
  local $/; my $d = <STDIN>; my $oid = "\x06\x03\x2b\x65\x70";
  my $first = index($d, $oid); my $last = rindex($d, $oid);
  substr($d, $first + 4, 1) = "\x78"; substr($d, $last + 4, 1) = "\x79"; print $d;
' < "$out/ed.der" > "$out/ed-patched.der"
cp "$src/tests/fixtures/inspect/golden_cert.pem" "$out/"
