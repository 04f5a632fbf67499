#!/usr/bin/env bash
# Whole process: certavo_inspect_json FILE against openssl x509 -text -noout -in FILE, 200 runs each.
#   bench/inspect_vs_openssl.sh [BUILD_DIR] [CERT.pem]
# Without a certificate, an RSA-2048 one with SAN and four extensions is made first. Prints ours / openssl last.
set -euo pipefail
build=${1:-build}
tool="$build/bench/certavo_inspect_json"
[ -x "$tool" ] || { echo "missing $tool (cmake --build $build --target certavo_inspect_json)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cert=${2:-}
if [ -z "$cert" ]; then
  cert="$work/bench.pem"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$work/rsa.key" 2> /dev/null
  openssl req -x509 -new -key "$work/rsa.key" -subj "/C=DE/O=Bench Org/CN=bench.example" -days 30 -sha256 \
    -addext "subjectAltName=DNS:bench.example,DNS:www.bench.example" \
    -addext "keyUsage=critical,digitalSignature,keyEncipherment" \
    -addext "extendedKeyUsage=serverAuth,clientAuth" -out "$cert" < /dev/null 2> /dev/null
fi
runs=200
seconds() {
  local start end
  start=$(date +%s.%N)
  for _ in $(seq "$runs"); do "$@" > /dev/null; done
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }'
}
ours=$(seconds "$tool" "$cert")
theirs=$(seconds openssl x509 -text -noout -in "$cert")
printf 'certavo_inspect_json: %.3f s for %d runs\n' "$ours" "$runs"
printf 'openssl x509 -text:   %.3f s for %d runs\n' "$theirs" "$runs"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio (ours / openssl): %.2f\n", a / b }'
