#!/usr/bin/env bash
# The link on a real Avahi daemon, in private user, network and mount
# namespaces: a veth pair (Avahi ignores loopback), a private system bus, the
# daemon, then the probe (two masters and a slave) and avahi-browse beside
# it. Exits 77 (skipped) when namespaces, the daemon or its tools are missing.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
probe="${1:?usage: run.sh PROBE}"
skip() { echo "skipped: $*"; exit 77; }
for t in unshare ip dbus-daemon avahi-daemon avahi-browse; do
  command -v "$t" >/dev/null 2>&1 || skip "$t is not installed"
done
id avahi >/dev/null 2>&1 || skip "the daemon's avahi user does not exist"
unshare --user --map-root-user --net --mount true 2>/dev/null || skip "no user and network namespaces here"
# The daemon's avahi user must exist in the namespace as well: the whole uid
# range is mapped (root outside can write the map); otherwise only root is.
inner="$(mktemp)"
trap 'rm -f "$inner"' EXIT
cat > "$inner" <<'INNER'
set -u
here="$1"; probe="$2"
mount -t tmpfs tmpfs /run || { echo "skipped: no tmpfs on /run"; exit 77; }
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up && ip link add va type veth peer name vb && ip link set va multicast on up && ip link set vb up &&
  ip addr add 10.77.0.1/24 dev va || { echo "skipped: no veth pair"; exit 77; }
dbus-daemon --config-file="$here/bus.conf" --fork --print-pid=3 3>/run/dbus.pid --nopidfile ||
  { echo "skipped: no private bus"; exit 77; }
# The daemons end with this script (they would hold its output open).
cleanup() { kill "${avahi:-}" "$(cat /run/dbus.pid 2>/dev/null)" 2>/dev/null; }
trap cleanup EXIT
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$here/avahi-daemon.conf" >/dev/null 2>/run/avahi.err &
avahi=$!
sleep 0.5
kill -0 $avahi 2>/dev/null || { echo "skipped: the daemon does not start here: $(tail -1 /run/avahi.err)"; exit 77; }
for _ in $(seq 50); do avahi-browse -at >/dev/null 2>&1 && break; sleep 0.1; done
VD_PROBE_HOLD=3 "$probe" 10.77.0.1 > /run/probe.out 2>&1 &
pid=$!
# The adverts stand from their registration until the probe ends: they are
# browsed for as long as it runs (a busy machine registers them later).
browse=""
while kill -0 $pid 2>/dev/null; do
  browse="$(avahi-browse -rtp _vududadoro-mvc._tcp 2>/dev/null)"
  echo "$browse" | grep -q '^=;va;IPv4;MVC-Server;' && echo "$browse" | grep -q '^=;va;IPv4;MVC-Server\\032\\0352;' && break
  sleep 0.2
done
wait $pid; rc=$?
cat /run/probe.out
fail=$rc
if echo "$browse" | grep -q '^=;va;IPv4;MVC-Server;_vududadoro-mvc._tcp;local;.*;$'; then
  echo "ok: avahi-browse shows MVC-Server with an empty TXT"
else
  echo "FAILED: avahi-browse shows no MVC-Server with an empty TXT:"; echo "$browse"; fail=$((fail + 1))
fi
echo "$browse" | grep -q '^=;va;IPv4;MVC-Server\\032\\0352;' && echo "ok: the second advert is MVC-Server #2" ||
  { echo "FAILED: no MVC-Server #2:"; echo "$browse"; fail=$((fail + 1)); }
exit $fail
INNER
unshare --user --net --mount --fork bash -c \
  'for _ in $(seq 100); do [ -n "$(cat /proc/self/uid_map)" ] && break; sleep 0.02; done; exec bash "$@"' \
  inner "$inner" "$here" "$probe" &
ns=$!
for _ in $(seq 100); do
  [ "$(readlink /proc/$ns/ns/user 2>/dev/null)" != "$(readlink /proc/self/ns/user)" ] && break
  sleep 0.02
done
if ! { echo "0 0 65536" > /proc/$ns/uid_map && echo "0 0 65536" > /proc/$ns/gid_map; } 2>/dev/null; then
  echo "0 $(id -u) 1" > /proc/$ns/uid_map 2>/dev/null
  { echo deny > /proc/$ns/setgroups; echo "0 $(id -g) 1" > /proc/$ns/gid_map; } 2>/dev/null
fi
wait $ns
