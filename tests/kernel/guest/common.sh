# Helpers for the guest's checks.

# Runs a command and reports its exit status as "@@ status NAME N". What
# ravlo shows on standard error (its progress line) goes to NAME.err.
run_reporting() {
    name="$1"
    shift
    "$@" 2>"$name.err"
    echo "@@ status $name $?"
}

# Whether the process has the parallel port's device open and the kernel
# has the port claimed (by it, when nothing else runs).
port_claimed_by() {
    ls -l "/proc/$1/fd" 2>/dev/null | grep -q parport0 &&
        [ "$(cat /proc/sys/dev/parport/parport0/devices/active)" != none ]
}

# Waits until the process has claimed the parallel port.
wait_for_port_claimed() {
    while ! port_claimed_by "$1"; do
        sleep 0.1
    done
}

# The kernel's view of the port: its log line and its base address.
report_port() {
    dmesg | grep 'parport0:' | sed 's/^\[[^]]*\] */@@ dmesg /'
    echo "@@ base-addr $(cat /proc/sys/dev/parport/parport0/base-addr)"
}

# Sends a file to the host as base64 between two marker lines.
send_file() {
    echo "@@ file-begin $1"
    base64 "$1"
    echo "@@ file-end $1"
}

# Seconds since boot, to the hundredth.
uptime_seconds() {
    cut -d' ' -f1 /proc/uptime
}

# Removes ppdev, so that the kernel still lists the port (parport_pc) but
# has no /dev/parport0 for it.
remove_ppdev() {
    rmmod ppdev
    if [ -e /dev/parport0 ]; then
        echo "@@ parport0-node-left"
    else
        echo "@@ parport0-node-gone"
    fi
}

# A user without privileges, and the group that owns the device.
add_plain_user() {
    echo "root:x:0:0::/root:/bin/sh" > /etc/passwd
    echo "user:x:1000:1000::/tmp:/bin/sh" >> /etc/passwd
    echo "root:x:0:" > /etc/group
    echo "lp:x:7:" >> /etc/group
    echo "user:x:1000:" >> /etc/group
}
