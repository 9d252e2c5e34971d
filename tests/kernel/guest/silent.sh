# A silent device: a wait that only ESC ends, and the failures a user meets
# on the way to the port.
. /checks/common.sh
add_plain_user

# A second program while the first holds the port: refused at once, not
# queued behind the first (a wait would end by the time-out, with another
# status), and the first keeps the port.
ravlo -d /checks/program.bas </dev/null >holder.log 2>&1 &
holder=$!
wait_for_port_claimed "$holder"
echo "@@ holder-pid $holder"
run_reporting in-use timeout 30 ravlo -d /checks/program.bas </dev/null
if port_claimed_by "$holder"; then
    echo "@@ holder-after-in-use claimed"
fi
kill "$holder"
wait "$holder"

# The printer driver on the port, which ravlo must have to itself.
insmod /lib/modules/lp.ko
run_reporting lp-loaded ravlo -d /checks/program.bas </dev/null
rmmod lp

# A user outside the device's group.
chgrp lp /dev/parport0
chmod 660 /dev/parport0
run_reporting permission su user -c 'ravlo -d /checks/program.bas </dev/null'

# ESC typed on the console ends the wait for the lock.
echo "@@ type-esc-now"
run_reporting escape ravlo -d /checks/program.bas

# Without ppdev: direct I/O refused to a user, and a node without a driver.
remove_ppdev
run_reporting direct-refused su user -c 'ravlo -d /checks/program.bas </dev/null'
mknod /dev/parport0 c 99 0
run_reporting no-driver ravlo -d /checks/program.bas </dev/null
rm /dev/parport0
