# Shell functions for the scripts that run inside the test machine
# (busybox sh); copied beside them into the initramfs as /vm-lib.sh.

# wait_for SECONDS COMMAND...: true once COMMAND succeeds.
wait_for() {
  tries=$(( $1 * 10 )); shift
  until "$@" >/dev/null 2>&1; do
    tries=$(( tries - 1 ))
    [ "$tries" -le 0 ] && return 1
    sleep 0.1
  done
}
