#!/usr/bin/env bash
# The instance and the viewer as two processes on a real Avahi daemon, in
# private user, network and mount namespaces (as the multi-view link's test):
# the instance probe advertises, avahi-browse must show its record without
# the session code, and the viewer program joins with the code and shows
# previews. Exits 77 (skipped) when namespaces, the daemon or its tools are
# missing.
set -u
here="$(cd "$(dirname "$0")" && pwd)"
mvc="$here/../../multiview/avahi"
probe="${1:?usage: run.sh PROBE VIEWER}"
viewer="${2:?usage: run.sh PROBE VIEWER}"
skip() { echo "skipped: $*"; exit 77; }
for t in unshare ip dbus-daemon avahi-daemon avahi-browse; do
  command -v "$t" >/dev/null 2>&1 || skip "$t is not installed"
done
id avahi >/dev/null 2>&1 || skip "the daemon's avahi user does not exist"
unshare --user --map-root-user --net --mount true 2>/dev/null || skip "no user and network namespaces here"
inner="$(mktemp)"
work="$(mktemp -d)"
trap 'rm -rf "$inner" "$work"' EXIT
cat > "$inner" <<'INNER'
set -u
mvc="$1"; probe="$2"; viewer="$3"; work="$4"
mount -t tmpfs tmpfs /run || { echo "skipped: no tmpfs on /run"; exit 77; }
mkdir -p /run/dbus /run/avahi-daemon
ip link set lo up && ip link add va type veth peer name vb && ip link set va multicast on up && ip link set vb up &&
  ip addr add 10.77.0.1/24 dev va || { echo "skipped: no veth pair"; exit 77; }
dbus-daemon --config-file="$mvc/bus.conf" --fork --print-pid=3 3>/run/dbus.pid --nopidfile ||
  { echo "skipped: no private bus"; exit 77; }
cleanup() { kill "${avahi:-}" "$(cat /run/dbus.pid 2>/dev/null)" 2>/dev/null; }
trap cleanup EXIT
export DBUS_SYSTEM_BUS_ADDRESS=unix:path=/run/dbus/system_bus_socket
avahi-daemon --no-drop-root --no-chroot --no-rlimits -f "$mvc/avahi-daemon.conf" >/dev/null 2>/run/avahi.err &
avahi=$!
sleep 0.5
kill -0 $avahi 2>/dev/null || { echo "skipped: the daemon does not start here: $(tail -1 /run/avahi.err)"; exit 77; }
for _ in $(seq 50); do avahi-browse -at >/dev/null 2>&1 && break; sleep 0.1; done
"$probe" 60 > /run/probe.out 2>&1 &
pid=$!
# The record shows once the daemon has announced it: a busy machine takes longer.
browse=""
for _ in $(seq 60); do
  sleep 0.5
  browse="$(avahi-browse -rtp _vududadoro-mc-2._tcp 2>/dev/null)"
  echo "$browse" | grep -q '^=;va;IPv4;Avahi\\032Instance;' && break
done
cat > "$work/settings.plist" <<'PLIST'
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>viewerSecretCode</key><string>Up Tide Up !</string></dict></plist>
PLIST
QT_QPA_PLATFORM=offscreen "$viewer" --registry avahi --headless --connect "Avahi Instance" --quit-after 12 \
  --settings "$work/settings.plist" --output "$work/out" > /run/viewer.out 2>&1
wait $pid; rc=$?
cat /run/probe.out
fail=$rc
if echo "$browse" | grep -q '^=;va;IPv4;Avahi\\032Instance;_vududadoro-mc-2._tcp;local;.*"version=10.27"'; then
  echo "ok: avahi-browse shows Avahi Instance with its version"
else
  echo "FAILED: avahi-browse shows no Avahi Instance with its version:"; echo "$browse"; fail=$((fail + 1))
fi
if echo "$browse" | grep -q "customSessionCode"; then
  echo "FAILED: the record carries customSessionCode:"; echo "$browse"; fail=$((fail + 1))
else
  echo "ok: no customSessionCode in the record"
fi
if grep -q '^Connected to Avahi Instance$' /run/viewer.out && grep -Eq '^previews: [1-9]' /run/viewer.out; then
  echo "ok: the viewer joined and showed $(grep '^previews:' /run/viewer.out)"
else
  echo "FAILED: the viewer did not show previews:"; cat /run/viewer.out; fail=$((fail + 1))
fi
if grep -q "Up Tide Up" /run/viewer.out /run/probe.out; then
  echo "FAILED: the code was printed"; fail=$((fail + 1))
fi
exit $fail
INNER
unshare --user --net --mount --fork bash -c \
  'for _ in $(seq 100); do [ -n "$(cat /proc/self/uid_map)" ] && break; sleep 0.02; done; exec bash "$@"' \
  inner "$inner" "$mvc" "$probe" "$viewer" "$work" &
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
