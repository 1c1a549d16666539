#!/usr/bin/env bash
# Runs the Windows client's proxy tests under Wine against Debian's squid, on a loopback port of
# its own, which alone resolves service.test (its own hosts file): a request that goes around
# it finds no service. The tests write the proxy settings into the Wine prefix as Windows keeps
# them. A TLS service on a port of its own, answering /hello.txt, stands for the service over
# https, with a certificate for service.test that the prefix's user root store
# trusts. Usage: proxy.sh velkora_tests.exe
set -euo pipefail
here=$(dirname "$0")
dir=$(mktemp -d)
pid=""
tls_pid=""
trap 'for p in $pid $tls_pid; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo "127.0.0.1 service.test" >"$dir/hosts"
cat >"$dir/squid.conf" <<CONF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache_log $dir/cache.log
access_log none
cache deny all
cache_mem 1 MB
coredump_dir $dir
hosts_file $dir/hosts
http_access allow all
CONF
# Run as root, squid takes its proxy user's identity, which must write its log here.
if [ "$(id -u)" -eq 0 ]; then chown proxy "$dir"; fi
chmod 755 "$dir"
/usr/sbin/squid -N -f "$dir/squid.conf" &
pid=$!

tls_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$dir/key.pem" \
  -out "$dir/cert.pem" -days 2 -subj /CN=service.test -addext subjectAltName=DNS:service.test \
  -addext basicConstraints=critical,CA:TRUE 2>/dev/null
# Wine's WinHTTP names the whole URL in the request it sends through the tunnel.
python3 - "$dir" "$tls_port" >/dev/null 2>&1 <<'PY' &
import http.server, ssl, sys
class Hello(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        body = b"through the tunnel\n"
        self.send_response(200 if self.path.endswith("/hello.txt") else 404)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[2])), Hello)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[1] + "/cert.pem", sys.argv[1] + "/key.pem")
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
PY
tls_pid=$!
# The user's root store as Wine keeps it: the certificate serialised (property 32, then the
# certificate) under its SHA-1 hash.
python3 - "$dir/cert.pem" "$dir/root.reg" <<'PY'
import base64, hashlib, struct, sys
pem = open(sys.argv[1]).read()
der = base64.b64decode("".join(l for l in pem.splitlines() if not l.startswith("-----")))
blob = struct.pack("<III", 32, 1, len(der)) + der
key = r"HKEY_CURRENT_USER\Software\Microsoft\SystemCertificates\Root\Certificates"
open(sys.argv[2], "w", newline="").write(
    f'REGEDIT4\r\n\r\n[{key}\\{hashlib.sha1(der).hexdigest().upper()}]\r\n'
    f'"Blob"=hex:{",".join(f"{b:02x}" for b in blob)}\r\n')
PY
wine regedit /S "Z:${dir//\//\\}\\root.reg" </dev/null >/dev/null 2>&1

for p in "$port" "$tls_port"; do
  for _ in $(seq 100); do
    (echo >"/dev/tcp/127.0.0.1/$p") 2>/dev/null && break
    sleep 0.05
  done
done

VELKORA_TEST_PROXY=127.0.0.1:$port VELKORA_TEST_TLS_PORT=$tls_port bash "$here/run_tests.sh" "$@" \
  --gtest_filter='HttpClientProxyWinTest.*'
