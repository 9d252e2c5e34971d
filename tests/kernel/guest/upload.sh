# Upload of what the GameBoy holds, through ppdev.
. /checks/common.sh
run_reporting upload ravlo -u listing.txt
send_file listing.txt
