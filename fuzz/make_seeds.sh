#!/usr/bin/env bash
# Writes the seed corpus of one fuzz target into OUT, made by openssl now:
#   fuzz/make_seeds.sh OUT [KIND]
# KIND cert (default): the certificates the inspection tests use, in PEM and DER, plus the committed golden
# certificate; csr: requests (RSA, EC, Ed25519, RSASSA-PSS, extensions, attributes) in PEM and DER; key:
# private keys of every form the key inspector reads and public keys in PEM, DER and raw; p12 (or pkcs12):
# PKCS#12 files (PBES2, legacy, without MAC, unencrypted, empty password, the iteration-bound fixture); dh:
# DH parameters (named groups, PKCS#3, X9.42) and DH keys.
set -euo pipefail
out=$1
kind=${2:-cert}
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
cd "$work"
ossl() { openssl "$@" < /dev/null > /dev/null 2>&1; }

ossl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.key
ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:secp384r1 -out ec.key
ossl genpkey -algorithm ED25519 -out ed.key

seeds_cert() {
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
}

seeds_csr() {
  printf '[req]\ndistinguished_name = dn\nattributes = attrs\n[dn]\n[attrs]\nchallengePassword = secret1\nunstructuredName = Example\n' > attr.cnf
  printf 'oid_section = oids\n[oids]\nprivAttr = 1.3.6.1.4.1.55555.1\n[req]\ndistinguished_name = dn\nattributes = attrs\n[dn]\n[attrs]\nprivAttr = private value\n' > priv.cnf
  req() { local name=$1 key=$2 subj=$3; shift 3; ossl req -new -key "$key" -subj "$subj" "$@" -out "$name.pem"; }
  req rsa rsa.key "/C=DE/ST=Berlin/L=Berlin/O=Example/OU=Unit/CN=server.example/emailAddress=a@example.org" -sha256 \
    -addext "subjectAltName=DNS:a.example,IP:192.0.2.1" -addext "keyUsage=critical,digitalSignature"
  req ec ec.key "/CN=ec only" -sha384
  req ed ed.key "/CN=edwards" -addext "1.2.3.4.5=ASN1:UTF8String:hello"
  req pss rsa.key "/CN=pss" -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sigopt rsa_mgf1_md:sha256
  req attr ec.key "/CN=attributes" -config attr.cnf
  req priv ec.key "/CN=private attribute" -config priv.cnf
  for pem in *.pem; do
    cp "$pem" "$out/"
    ossl req -in "$pem" -outform DER -out "$out/${pem%.pem}.der"
  done
}

seeds_key() {
  ossl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.key
  ossl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024 -out dsap.pem
  ossl genpkey -paramfile dsap.pem -out dsa.key
  ossl genpkey -algorithm DH -pkeyopt group:ffdhe2048 -out dh.key
  for t in X25519 X448 ED448; do ossl genpkey -algorithm "$t" -out "$t.key"; done
  ossl pkey -in rsa.key -traditional -out rsa-trad.key
  ossl pkey -in rsa.key -traditional -aes128 -passout pass:pw -out rsa-trad-enc.key
  ossl pkcs8 -topk8 -in ec.key -v2 aes-256-cbc -passout pass:pw -out ec-enc.p8
  ossl pkcs8 -topk8 -in ec.key -v2 aes-256-cbc -passout pass:pw -outform DER -out ec-enc.der
  ossl ec -in p256.key -out p256-sec1.key
  ossl ecparam -name prime256v1 -genkey -out p256-ecparam.key
  ossl pkey -in rsa.key -outform DER -out rsa-pkcs8.der
  ossl rsa -in rsa.key -outform DER -traditional -out rsa-pkcs1.der
  head -c 32 /dev/urandom > raw32.key
  head -c 56 /dev/urandom > raw56.key
  head -c 57 /dev/urandom > raw57.key
  cp ./*.key ./*.p8 ./*.der "$out/"
  for key in rsa ec p256 dsa dh X25519 X448 ED448 ed; do
    ossl pkey -in "$key.key" -pubout -out "$out/$key.pub"
    ossl pkey -in "$key.key" -pubout -outform DER -out "$out/$key-pub.der"
  done
  ossl rsa -in rsa.key -RSAPublicKey_out -out "$out/rsa-pkcs1.pub"
  ossl ec -in p256.key -pubout -conv_form compressed -out "$out/p256-compressed.pub"
  cp "$src/tests/util/fixtures/key_pkcs8_enc.pem" "$src/tests/util/fixtures/key_traditional_enc.pem" "$out/"
}

seeds_p12() {
  ossl req -x509 -new -key ec.key -subj "/CN=bundle" -days 30 -out ec.pem
  ossl req -x509 -new -key rsa.key -subj "/CN=bundle" -days 30 -out rsa.pem
  p12() { local name=$1; shift; ossl pkcs12 -export -inkey ec.key -in ec.pem "$@" -out "$out/$name.p12"; }
  p12 modern -passout pass:pw -name "Zürich"
  p12 legacy -passout pass:pw -legacy
  p12 nomac -passout pass:pw -nomac
  p12 plain -passout pass:pw -keypbe NONE -certpbe NONE
  p12 two -passout pass:pw -certfile rsa.pem
  p12 emptypass -passout pass:
  p12 wrongpass -passout pass:other
  cp "$src/tests/fixtures/pkcs12/iterations_max.p12" "$out/"
}

# No 6144- or 8192-bit groups: their files are large and add nothing the smaller ones do not cover (with another
# generator they are no longer named, and a prime that long is not checked).
seeds_dh() {
  for n in 2048 3072 4096; do ossl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe$n -out "$out/ffdhe$n.pem"; done
  ossl dhparam -out "$out/dh1024.pem" 1024
  ossl genpkey -genparam -algorithm DHX -pkeyopt dh_paramgen_prime_len:2048 -pkeyopt dh_paramgen_subprime_len:224 \
    -out "$out/dhx.pem"
  ossl genpkey -paramfile "$out/ffdhe2048.pem" -out dh.key
  ossl pkey -in dh.key -aes256 -passout pass:pw -out "$out/dhkey-enc.pem"
  ossl pkey -in dh.key -pubout -out "$out/dhpub.pem"
  cp dh.key "$out/dhkey.pem"
  cp "$src/tests/fixtures/dh/dhparam2048.pem" "$out/"
}

case $kind in
  cert) seeds_cert ;;
  csr) seeds_csr ;;
  key) seeds_key ;;
  p12 | pkcs12) seeds_p12 ;;
  dh) seeds_dh ;;
  *) echo "make_seeds.sh: unknown kind $kind (cert, csr, key, p12, dh)" >&2; exit 2 ;;
esac
