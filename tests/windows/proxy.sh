#!/usr/bin/env bash
# Runs the Windows client's proxy tests under Wine against Debian's squid, on a loopback port of
# its own, which alone resolves service.test (its own hosts file): a request that goes around
# it finds no service. The tests write the proxy settings into the Wine prefix as Windows keeps
# them. Usage: proxy.sh velkora_tests.exe
set -euo pipefail
here=$(dirname "$0")
dir=$(mktemp -d)
pid=""
trap '[ -z "$pid" ] || kill -9 "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT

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
for _ in $(seq 100); do
  (echo >"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.05
done

VELKORA_TEST_PROXY=127.0.0.1:$port bash "$here/run_tests.sh" "$@" \
  --gtest_filter='HttpClientProxyWinTest.*'
