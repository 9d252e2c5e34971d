# Lock and download through ppdev, with -w at its default.
. /checks/common.sh
report_port
run_reporting download ravlo -d /checks/program.bas
run_reporting no-second-port ravlo -p 2 -t </dev/null
