# Times a 4 KiB download at -w 1, through ppdev or, with ravlo_io=direct on
# the kernel's command line, through direct I/O.
. /checks/common.sh
if grep -q 'ravlo_io=direct' /proc/cmdline; then
    remove_ppdev
fi
start=$(uptime_seconds)
ravlo -w 1 -d /checks/bench.bas >bench.log 2>bench.err
echo "@@ status bench $?"
end=$(uptime_seconds)
echo "@@ seconds $start $end"
