#!/usr/bin/env bash
# Whole process: certavo_inspect_json FILE against the openssl command that shows the same file, 200 runs each.
#   bench/inspect_vs_openssl.sh [BUILD_DIR] [FILE] [KIND]
# KIND cert (default): openssl x509 -text -noout; csr: openssl req -text -noout -verify; key: openssl pkey
# -text -noout; pub: openssl pkey -pubin -text -noout. Without a FILE (or with "" for it) one is made first: an
# RSA-2048 certificate or request with SAN and extensions, or an RSA-2048 key or its public key. Prints
# ours / openssl last (goal: 2.0 or less).
set -euo pipefail
build=${1:-build}
file=${2:-}
kind=${3:-cert}
tool="$build/bench/certavo_inspect_json"
[ -x "$tool" ] || { echo "missing $tool (cmake --build $build --target certavo_inspect_json)" >&2; exit 1; }
case $kind in
  cert | csr | key | pub) ;;
  *) echo "inspect_vs_openssl.sh: unknown kind $kind (cert, csr, key, pub)" >&2; exit 2 ;;
esac
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -z "$file" ]; then
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.key" 2> /dev/null
  exts=(-addext "subjectAltName=DNS:bench.example,DNS:www.bench.example"
    -addext "keyUsage=critical,digitalSignature,keyEncipherment"
    -addext "extendedKeyUsage=serverAuth,clientAuth")
  case $kind in
    cert)
      file="$work/bench.pem"
      openssl req -x509 -new -key "$work/rsa.key" -subj "/C=DE/O=Bench Org/CN=bench.example" -days 30 -sha256 \
        "${exts[@]}" -out "$file" < /dev/null 2> /dev/null ;;
    csr)
      file="$work/bench.csr"
      openssl req -new -key "$work/rsa.key" -subj "/C=DE/O=Bench Org/CN=bench.example" -sha256 \
        "${exts[@]}" -out "$file" < /dev/null 2> /dev/null ;;
    key) file="$work/rsa.key" ;;
    pub)
      file="$work/rsa.pub"
      openssl pkey -in "$work/rsa.key" -pubout -out "$file" ;;
  esac
fi
case $kind in
  cert) theirs_cmd=(openssl x509 -text -noout -in "$file"); label="openssl x509 -text" ;;
  csr) theirs_cmd=(openssl req -text -noout -verify -in "$file"); label="openssl req -text -verify" ;;
  key) theirs_cmd=(openssl pkey -text -noout -in "$file"); label="openssl pkey -text" ;;
  pub) theirs_cmd=(openssl pkey -pubin -text -noout -in "$file"); label="openssl pkey -pubin -text" ;;
esac
runs=200
seconds() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do "$@" > /dev/null 2>&1 < /dev/null; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
ours=$(seconds "$tool" "$file")
theirs=$(seconds "${theirs_cmd[@]}")
printf 'certavo_inspect_json (%s): %.3f s for %d runs\n' "$kind" "$ours" "$runs"
printf '%s: %.3f s for %d runs\n' "$label" "$theirs" "$runs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (ours / openssl): %.2f\n", a / b }'
