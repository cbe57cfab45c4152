# Checks run inside the test machine (busybox sh), against real hidraw
# devices made by ct_virtual. Prints "VMTEST PASS" or "VMTEST FAIL <reason>".

pids=""

fail() {
  echo "VMTEST FAIL $*"
  for f in /tmp/*.out /tmp/*.log /tmp/*.txt; do
    [ -f "$f" ] && { echo "---- $f"; tail -n 40 "$f"; }
  done
  for p in $pids; do kill "$p" 2>/dev/null; done
  exit 1
}

. /vm-lib.sh

hidraw_count() { ls /dev/hidraw* 2>/dev/null | wc -l; }
hidraw_count_is() { [ "$(hidraw_count)" -eq "$1" ]; }

# start NAME ARGS...: ct_virtual in the background, waits for its devices.
start() {
  name=$1; shift
  ct_virtual "$@" --trace >"/tmp/$name.out" 2>&1 &
  eval "pid_$name=$!"
  pids="$pids $!"
  expected=$(echo "$1" | cut -d, -f1)
  last=$(( expected - 1 ))
  wait_for 60 grep -q "^created $last " "/tmp/$name.out" || fail "$name: ct_virtual made no devices"
}

# stop NAME: SIGTERM, must exit 0.
stop() {
  eval "pid=\$pid_$1"
  kill -TERM "$pid"
  wait "$pid"
  status=$?
  [ "$status" -eq 0 ] || fail "$1: ct_virtual exited with $status on SIGTERM"
}

scan() { timeout 30 ct_probe scan >/tmp/scan.txt 2>&1 || fail "ct_probe scan failed"; }
expect_line() { grep -qx "$1" "$2" || fail "$3: no line '$1' in $2"; }
path_of_number() { grep "^$1 " /tmp/scan.txt | awk '{print $NF}'; }

# exchange N LETTER [FILE]: ct_probe exchange, output in /tmp/exchange.txt
exchange() {
  timeout 30 ct_probe exchange "$@" >/tmp/exchange.txt 2>&1 || fail "ct_probe exchange $* failed or hung"
}
field() { tr ' ' '\n' </tmp/exchange.txt | sed -n "s/^$1=//p" | head -n 1; }
values() { sed -n 's/.*values=//p' /tmp/exchange.txt | head -n 1; }

[ -c /dev/uhid ] || fail "no /dev/uhid"
hidraw_count_is 0 || fail "hidraw devices before the test"

# --- discovery by product string --------------------------------------------
start other 1 --name "Other Vendor Gadget"
start plus 1,log=/tmp/plus.log --name-suffix " Plus"
wait_for 20 hidraw_count_is 2 || fail "two hidraw nodes expected"
scan
expect_line "count=1" /tmp/scan.txt "Plus alone"
grep -q "^1 VORN: QTX Counter Timer Plus /dev/hidraw" /tmp/scan.txt || fail "the Plus device is not number 1"
wait_for 10 grep -q "^open 0" /tmp/plus.out || fail "the Plus device was never opened"

start main 2,seed=7,batch=5,rate=20000,log=/tmp/main.log
wait_for 20 hidraw_count_is 4 || fail "four hidraw nodes expected"
scan
expect_line "count=2" /tmp/scan.txt "three counter-timers"
grep -q "^1 VORN: QTX Counter Timer Plus " /tmp/scan.txt || fail "first found is not kept first"
grep -q "^2 VORN: QTX Counter Timer /dev/hidraw" /tmp/scan.txt || fail "second counter-timer missing"

stop plus
wait_for 20 hidraw_count_is 3 || fail "the Plus node did not go away on SIGTERM"
expect_line "0 lost 0" /tmp/plus.log "release of the Plus device"
scan
expect_line "count=2" /tmp/scan.txt "two counter-timers"
[ "$(grep -c '^[12] VORN: QTX Counter Timer /dev/hidraw' /tmp/scan.txt)" -eq 2 ] || fail "the two counter-timers are not numbers 1 and 2"
main0=$(path_of_number 1)
grep -q "^open" /tmp/other.out && fail "the device with another name was opened"
stop other

# --- the exchange through the kernel, compared with the simulator alone -----
timeout 60 ct_vm_check sequence H R G G S G >/tmp/sequence.txt 2>/tmp/sequence-times.txt ||
  fail "ct_vm_check sequence failed"
diff /expect/sequence.out /tmp/sequence.txt >/tmp/sequence-diff.txt || fail "exchange results differ from the simulator's own"
head -n 6 /tmp/main.log >/tmp/main-first.txt
diff /expect/sequence.log /tmp/main-first.txt >/tmp/log-diff.txt || fail "simulator log differs through the kernel"
sed 's/^/VMTEST TIME /' /tmp/sequence-times.txt

# ct_probe's own exchange, one process per command, on the second instrument
exchange 2 H /expect/Settings_1.txt
[ "$(field echo)" = H ] || fail "H: no echo H"
expect_line "1 H H 53 00 f4 01 cc 06 64 00 01 00 73 30 30 30 00" /tmp/main.log "H payload"
exchange 2 R /expect/Settings_1.txt
[ "$(field echo)" = R ] || fail "R: no echo R"
exchange 2 G
[ "$(field echo)" = G ] || fail "G: no echo G"
[ "$(field ticks)" = 5 ] || fail "G: ticks=$(field ticks), 5 expected"
logged=$(grep '^1 G G' /tmp/main.log | tail -n 1 | cut -d' ' -f4-)
[ "$(values)" = "$logged" ] || fail "G values '$(values)' differ from the simulator's '$logged'"
exchange 2 S /expect/Settings_1.txt
[ "$(field echo)" = S ] || fail "S: no echo S"
exchange 2 G
[ "$(field echo)" = G ] && [ "$(field ticks)" = 0 ] || fail "G after S: $(cat /tmp/exchange.txt)"

# sizes on the wire: hidraw without hidapi, and what ct_virtual was given
timeout 30 ct_vm_check raw "$main0" >/tmp/raw.txt || fail "raw hidraw exchange failed"
cat /tmp/raw.txt | sed 's/^/VMTEST NOTE raw: /'
grep -q "wrote=17 read=960 first=48" /tmp/raw.txt || fail "raw sizes: $(cat /tmp/raw.txt)"
grep -q "bus=3 vendor=1209 product=0001 descriptor=28 name=VORN: QTX Counter Timer" /tmp/raw.txt ||
  fail "raw device info: $(head -n 1 /tmp/raw.txt)"
grep '^output' /tmp/main.out | sort | uniq -c | sed 's/^/VMTEST NOTE ct_virtual got: /'
grep -q '^output 0 size=17 first=00' /tmp/main.out || fail "no 17-byte output report with id 0"
grep '^output' /tmp/main.out | grep -vq 'size=17 first=00' && fail "an output report of another size or id"

stop main
wait_for 20 hidraw_count_is 0 || fail "nodes left after SIGTERM"
expect_line "0 lost 0" /tmp/main.log "release"
expect_line "1 lost 0" /tmp/main.log "release"

# --- a reply that comes late, and one that never comes ----------------------
start late 1,batch=3,rate=20000 --late-reply 0@1:800
wait_for 20 hidraw_count_is 1 || fail "late: no node"
timeout 60 ct_vm_check late /tmp/late.out >/tmp/late.txt 2>/tmp/late-times.txt || fail "late reply: $(grep -v '^ok' /tmp/late.txt)"
sed 's/^/VMTEST TIME /' /tmp/late-times.txt
stop late

start never 1 --late-reply 0@0
wait_for 20 hidraw_count_is 1 || fail "never: no node"
exchange 1 H /expect/Settings_1.txt
[ "$(field echo)" = - ] || fail "an unanswered H gave echo $(field echo)"
exchange 1 H /expect/Settings_1.txt
[ "$(field echo)" = H ] || fail "H after an unanswered one: echo $(field echo)"
stop never
wait_for 20 hidraw_count_is 0 || fail "never: node left"

# --- unplugged in the middle of a reading -----------------------------------
start unplug 1,batch=4,rate=20000,unplug=0@3,log=/tmp/unplug.log
wait_for 20 hidraw_count_is 1 || fail "unplug: no node"
timeout 60 ct_vm_check unplug 3 >/tmp/unplug.txt 2>/tmp/unplug-times.txt || fail "unplug: $(cat /tmp/unplug.txt)"
sed 's/^/VMTEST TIME /' /tmp/unplug-times.txt
grep -q "^unplugged 0" /tmp/unplug.out || fail "ct_virtual did not take the device away"
wait_for 20 hidraw_count_is 0 || fail "the hidraw node stayed after the unplug"
scan
expect_line "count=0" /tmp/scan.txt "after the unplug"
expect_line "0 G -" /tmp/unplug.log "the failed exchange"
stop unplug
expect_line "0 lost 0" /tmp/unplug.log "release after the unplug"

echo "VMTEST PASS"
