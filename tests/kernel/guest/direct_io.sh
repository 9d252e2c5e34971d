# The same download through direct I/O: the kernel lists the port, ppdev is
# gone.
. /checks/common.sh
remove_ppdev
run_reporting direct-download ravlo -d /checks/program.bas
