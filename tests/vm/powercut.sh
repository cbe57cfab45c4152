# Runs inside the test machine (busybox sh) for one boot of the power-cut
# test; run-powercut-test cuts the power (kills the emulator) when this
# script prints "VMTEST CUT <what>", and boots again with the next phase.
# The data folder is on an ext4 disk (/dev/vda). ct_virtual logs every
# exchange to the second serial port (/dev/ttyS1), which the host keeps:
# what the instrument really counted, beyond the reach of the cut. Files to
# compare go to the third port (/dev/ttyS2) between "=== <name>" lines.
#
# Phases, one per boot:
#   settings  ct_probe save-settings in a loop; cut during it
#   reading   the settings file is the old or the new one; ct_probe record
#             runs a continuous reading; cut in the middle of it
#   stopped   ct_probe recover (its files to ttyS2); a reading of a known
#             number of channels that ends; cut a moment after "wrote ..."
#   final     nothing to recover, no journal left; the output file and the
#             logbook to ttyS2; the disk unmounted cleanly

# fail REASON: to the console also from a condition of wait_for, whose
# output goes nowhere.
fail() {
  {
    echo "VMTEST FAIL $*"
    for f in /tmp/*.out /tmp/*.err; do
      [ -f "$f" ] && { echo "---- $f"; tail -n 20 "$f"; }
    done
  } >/dev/console 2>&1
  exit 1
}

. /vm-lib.sh

# power_cut WHAT: asks the host to cut the power now, and waits for it.
power_cut() {
  echo "VMTEST CUT $1"
  sleep 120
  fail "the power was not cut after '$1'"
}

# dump NAME FILE: FILE's bytes to the host.
dump() {
  printf '=== %s\n' "$1" >&3
  cat "$2" >&3
}

phase=$(sed -n 's/.* ct\.phase=\([a-z]*\).*/\1/p' /proc/cmdline)
[ -n "$phase" ] || fail "no ct.phase= on the kernel command line"
echo "VMTEST NOTE phase $phase"
stty -F /dev/ttyS1 raw -echo
stty -F /dev/ttyS2 raw -echo
exec 3>/dev/ttyS2 4>/dev/ttyS1  # held open: their raw mode stays

mkdir -p /data
# noauto_da_alloc: ext4 no longer writes a file's data early when a rename
# replaces another file with it, a courtesy that NTFS and others lack; only
# the programs' own syncs keep a saved file then.
mount -t ext4 -o noauto_da_alloc /dev/vda /data || fail "cannot mount the ext4 disk"
export COUNTER_TIMER_DIR="/data/Counter Timer"
settings="$COUNTER_TIMER_DIR/Settings_1.txt"
output="$COUNTER_TIMER_DIR/Output"

start_instrument() {
  ct_virtual "1,seed=11,rate=3000,log=/dev/ttyS1" >/tmp/virtual.out 2>&1 &
  wait_for 60 grep -q "^created 0 " /tmp/virtual.out || fail "ct_virtual made no device"
}

uptime_s() { cut -d. -f1 /proc/uptime; }

journal_lines() {
  for j in "$output"/.journal-*; do
    [ -f "$j" ] && wc -l <"$j"
  done | head -n 1
}
journal_has() { [ "$(journal_lines)" -ge "$1" ] 2>/dev/null; }
reading_journal_has() {
  kill -0 "$record" || fail "ct_probe record ended early: $(cat /tmp/record.out /tmp/record.err)"
  journal_has "$1"
}

no_journal() {
  for j in "$output"/.journal-*; do
    [ -e "$j" ] && return 1
  done
  return 0
}

case $phase in
settings)
  # Past ext4's 5 s commit interval, so that renames of earlier saves are
  # committed while the data of later ones may not be written yet.
  until=$(( $(uptime_s) + 7 ))
  n=0
  while :; do
    ct_probe save-settings /expect/settings-b.txt "$settings" >/dev/null 2>>/tmp/save.err || fail "save-settings failed"
    ct_probe save-settings /expect/settings-a.txt "$settings" >/dev/null 2>>/tmp/save.err || fail "save-settings failed"
    n=$(( n + 2 ))
    if [ "$until" -gt 0 ] && [ "$(uptime_s)" -ge "$until" ]; then
      echo "VMTEST NOTE $n saves before the cut"
      echo "VMTEST CUT settings"
      until=0
    fi
  done
  ;;

reading)
  if cmp -s "$settings" /expect/settings-a.txt; then
    echo "VMTEST CHECK settings file is the old one, whole"
  elif cmp -s "$settings" /expect/settings-b.txt; then
    echo "VMTEST CHECK settings file is the new one, whole"
  else
    echo "---- $settings ($(wc -c <"$settings") bytes)"; od -c "$settings" | head -n 20
    fail "the settings file is neither the old nor the new one after the cut"
  fi
  cp /expect/settings-a.txt "$settings" && sync
  start_instrument
  ct_probe record --quiet >/tmp/record.out 2>/tmp/record.err &
  record=$!
  # Some 4 s of 10 ms channels in the journal, and the cut lands in the
  # middle of the second that the journal has not synced yet.
  wait_for 120 reading_journal_has 400 || fail "the journal did not grow: $(ls -la "$output")"
  sleep 0.5
  power_cut reading
  ;;

stopped)
  ct_probe recover >/tmp/recover.out 2>/tmp/recover.err || fail "ct_probe recover failed"
  sed 's/^/VMTEST NOTE /' /tmp/recover.out
  no_journal || fail "a journal is left after ct_probe recover"
  count=0
  for f in "$output"/*recovered.txt; do
    [ -f "$f" ] || continue
    dump recovered "$f"
    count=$(( count + 1 ))
  done
  [ "$count" -eq 1 ] || fail "$count recovered files, 1 expected"
  sync  # the next cut is about the reading below, not the recovery
  start_instrument
  timeout 120 ct_probe record --quiet --channels 300 >/tmp/record.out 2>/tmp/record.err ||
    fail "ct_probe record ended with $?"
  grep -q "^wrote /data/.* [0-9]*$" /tmp/record.out || fail "no 'wrote <path> <channels>': $(cat /tmp/record.out)"
  sed 's/^/VMTEST NOTE /' /tmp/record.out
  power_cut stopped
  ;;

final)
  ls -a "$output" | sed 's/^/VMTEST NOTE after the cut: /'
  ct_probe recover >/tmp/recover.out 2>/tmp/recover.err || fail "ct_probe recover failed"
  grep -qx "nothing to recover" /tmp/recover.out || fail "recovered after a finished reading: $(cat /tmp/recover.out)"
  no_journal || fail "a journal is left: $(ls -a "$output")"
  count=0
  for f in "$output"/Output_1\ *.txt; do
    case $f in *recovered.txt) continue ;; esac
    [ -f "$f" ] || continue
    echo "VMTEST NOTE output file $(basename "$f"), $(wc -c <"$f") bytes"
    dump output "$f"
    count=$(( count + 1 ))
  done
  [ "$count" -eq 1 ] || fail "$count output files of the finished reading, 1 expected"
  [ -f "$output/Readings.csv" ] || fail "no logbook: $(ls -a "$output")"
  dump logbook "$output/Readings.csv"
  umount /data || fail "cannot unmount the disk"
  echo "VMTEST PASS"
  ;;

*)
  fail "unknown phase $phase"
  ;;
esac
