#!/bin/bash
# The host process follows the DNS proxy preferences however they are saved: a file
# made by a symlink, a hard link or a plain creation after a removal; a symlink to a file
# kept elsewhere, saves there, and the link re-pointed; the System folder a symlink,
# re-pointed, and saves through it; editors' saves that pass through a missing
# file, which neither stop nor restart the provider under a steady load; saves that
# change it under a steady load, whose restarts let no query through unfiltered; a file
# that stays missing, a folder removed and made again. Half-written files are refused.
#   preference_saves_test.sh PATH_TO_VELMORA   (inside netns-run.sh)
. "$(dirname "$0")/lib.sh"
velmora=$1

it_start_filtered_world
system=$BRIMVALE_STATE_DIR/System
prefs=$system/DNSProxy.plist
enabled=$IT_DIR/enabled.plist disabled=$IT_DIR/disabled.plist
it_proxy_preferences serverAddress dns.brimvale.example macAddress aa:bb:cc:dd:ee:ff userName alice deviceId dev-1 \
    region syd-1 > "$enabled"
sed 's|<key>enabled</key><true/>|<key>enabled</key><false/>|' "$enabled" > "$disabled"
mkdir -p "$system"
log=$IT_DIR/velmora.log
"$velmora" --listen 127.0.0.1:53 --resolver 127.0.0.2 > "$log" 2>&1 &
IT_PIDS="$IT_PIDS $!"
it_wait_for_dns 127.0.0.1

# Filtered (the service's answer) or not (the resolver's), within 3 s of a save.
#   within_3s filtered|unfiltered WHAT
within_3s() {
    want=192.0.2.30
    [ "$1" = filtered ] && want=192.0.2.99
    for _ in $(seq 30); do
        [ "$(it_query @127.0.0.1 filtered.example.test A)" = "$want" ] && return 0
        sleep 0.1
    done
    it_fail "$2: not $1 within 3 s"
}
stops() { grep -c "preferences changed; stopping the proxy" "$log" || true; }
removed() { rm "$prefs"; within_3s unfiltered "a file that stays missing"; }

cp "$enabled" "$prefs.new" && mv "$prefs.new" "$prefs"
within_3s filtered "enabled by a rename"

# Sends RATE queries a second for filtered.example.test, each with an ID of its own,
# until the file END exists, and takes their answers for 2 s more. Prints how many were
# answered filtered, answered unfiltered (by the resolver), and not answered.
#   load RATE END > OUT &
load() {
    python3 - "$@" <<'PY'
import os, select, socket, struct, sys, time
rate, end_file = float(sys.argv[1]), sys.argv[2]
query = lambda n: struct.pack("!HHHHHH", n, 0x0100, 1, 0, 0, 0) + b"\x08filtered\x07example\x04test\x00\x00\x01\x00\x01"
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
s.setblocking(False)
started = time.monotonic()
answers = {}  # ID -> whether its answer was the resolver's
sent = 0
end = None
while end is None or time.monotonic() < end:
    if end is None and os.path.exists(end_file):
        end = time.monotonic() + 2
    while end is None and sent < rate * (time.monotonic() - started):
        s.sendto(query(sent & 0xffff), ("127.0.0.1", 53))
        sent += 1
    if select.select([s], [], [], 0.001)[0]:
        answer = s.recv(512)
        answers[struct.unpack("!H", answer[:2])[0]] = answer.endswith(bytes([192, 0, 2, 30]))
unfiltered = sum(answers.values())
print(len(answers) - unfiltered, unfiltered, sent - len(answers))
PY
}

# Five saves of the unchanged file the way vim saves it, under 200 queries a second.
load 200 "$IT_DIR/vim-end" > "$IT_DIR/vim.out" &
load=$!
stops_before=$(stops)
for _ in 1 2 3 4 5; do
    sleep 0.5
    python3 - "$prefs" <<'PY'
import os, sys
path = sys.argv[1]
data = open(path, "rb").read()
os.rename(path, path + "~")
fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o644)
os.write(fd, data)
os.fsync(fd)
os.close(fd)
os.unlink(path + "~")
PY
done
sleep 0.5
touch "$IT_DIR/vim-end"
wait "$load"
read -r filtered unfiltered lost < "$IT_DIR/vim.out"
[ "$(stops)" = "$stops_before" ] || it_fail "5 vim-style saves: $(( $(stops) - stops_before )) restarts"
[ "$unfiltered" = 0 ] && [ "$lost" = 0 ] ||
    it_fail "5 vim-style saves: $unfiltered answered unfiltered, $lost lost, $filtered filtered"
it_pass "5 vim-style saves under load ($filtered queries): no restart, nothing unfiltered or lost"

# Twenty saves that change the preferences, a bypass domain added and taken out again in
# turn, under 1000 queries a second: each restarts the provider, and the queries that
# come meanwhile wait for the new one, as at a first start: none is answered by the
# resolver, none lost. The file carries half a megabyte of notes: the host reads each
# save for a millisecond or more as its restart begins, so that queries come just then
# in every build, not now and then.
note=$(head -c 524288 /dev/zero | tr '\0' n)
bypass=(bypass.example.test bypass.example.test,second.example.test)
for i in 0 1; do
    it_proxy_preferences serverAddress dns.brimvale.example macAddress aa:bb:cc:dd:ee:ff userName alice deviceId dev-1 \
        region syd-1 bypassDomains "${bypass[i]}" notes "$note" > "$IT_DIR/changed-$i.plist"
done
load 1000 "$IT_DIR/changes-end" > "$IT_DIR/changes.out" &
load=$!
# Each restart is told by the provider's "Stopping proxy": the host's own line may come
# twice in a row, which its log writes once and then counts.
stopped_before=$(grep -c "Stopping proxy" "$log" || true)
for change in $(seq 20); do
    sleep 0.05
    cp "$IT_DIR/changed-$((change % 2)).plist" "$IT_DIR/save.plist" && mv "$IT_DIR/save.plist" "$prefs"
    it_wait_for_log "$log" "Stopping proxy" $((stopped_before + change))
done
touch "$IT_DIR/changes-end"
wait "$load"
read -r filtered unfiltered lost < "$IT_DIR/changes.out"
[ "$unfiltered" = 0 ] && [ "$lost" = 0 ] ||
    it_fail "20 restarts: $unfiltered answered unfiltered, $lost lost, $filtered filtered"
it_pass "20 restarts under load ($filtered queries): nothing unfiltered or lost"

removed
ln -s "$enabled" "$prefs"
within_3s filtered "made by a symlink"
removed
ln "$enabled" "$prefs"
within_3s filtered "made by a hard link"
removed
# Created and written, and held open past the 3 s.
python3 -c 'import os, sys, time
fd = os.open(sys.argv[1], os.O_CREAT | os.O_WRONLY, 0o644)
os.write(fd, open(sys.argv[2], "rb").read())
time.sleep(4)' "$prefs" "$enabled" &
within_3s filtered "made by open(O_CREAT), held open"
wait $!
it_pass "made by a symlink, a hard link and open(O_CREAT) after a removal: taken"

head -c 100 "$disabled" > "$prefs"
sleep 1
within_3s filtered "half-written in place"
cat "$disabled" > "$prefs"
within_3s unfiltered "written whole in place"
ln -sf "$enabled" "$prefs"
within_3s filtered "ln -sf to an enabled copy"
ln -sf "$disabled" "$prefs"
within_3s unfiltered "ln -sf to a disabled copy"
it_pass "saved in place in parts, ln -sf both ways"

# A symlink to a file kept elsewhere, as configuration tools keep files: that file saved
# by a rename or in place, also once the link is re-pointed (relative, to another folder).
mkdir "$IT_DIR/kept" "$IT_DIR/kept2"
cp "$enabled" "$IT_DIR/kept/velmora.plist"
ln -sf "$IT_DIR/kept/velmora.plist" "$prefs"
within_3s filtered "a symlink to a file kept elsewhere"
cp "$disabled" "$IT_DIR/kept/new" && mv "$IT_DIR/kept/new" "$IT_DIR/kept/velmora.plist"
within_3s unfiltered "the linked file saved by a rename"
cat "$enabled" > "$IT_DIR/kept/velmora.plist"
within_3s filtered "the linked file saved in place"
cp "$enabled" "$IT_DIR/kept2/velmora.plist"
ln -sfn ../../kept2/velmora.plist "$prefs"
sleep 1  # the same preferences: nothing to see but the next save
cat "$disabled" > "$IT_DIR/kept2/velmora.plist"
within_3s unfiltered "the file of the re-pointed link saved in place"
it_pass "a symlink to a file kept elsewhere: saves there followed, also once re-pointed"

mkdir "$IT_DIR/a" "$IT_DIR/b"
cp "$enabled" "$IT_DIR/a/DNSProxy.plist"
cp "$disabled" "$IT_DIR/b/DNSProxy.plist"
rm -r "$system" && ln -s "$IT_DIR/a" "$system"
within_3s filtered "the System folder replaced by a symlink"
ln -s "$IT_DIR/b" "$system.new" && mv -T "$system.new" "$system"
within_3s unfiltered "the System symlink re-pointed"
cp "$enabled" "$IT_DIR/b/new" && mv "$IT_DIR/b/new" "$IT_DIR/b/DNSProxy.plist"
within_3s filtered "saved through the re-pointed symlink"
rm "$system" && mkdir "$system"
within_3s unfiltered "the folder removed"
cp "$enabled" "$prefs"
within_3s filtered "the folder made again"
it_pass "the System folder replaced by a symlink, re-pointed, removed and made again: followed"
