# Splits QEMU's parallel_ioport_* trace of one ravlo run into byte exchanges.
#
# Each register access is one token: C1 and C0 (a control write with bit 0,
# the clock line, set or clear; the kernel may add bit 4), D (a data write),
# S (a status read), X (anything else). An exchange is eight bits of
# C1 D C0 S, 32 accesses, when locked; unlocked, one extra clock pulse
# C1 C0 comes first, 34 accesses. Prints one line:
#   unlocked U locked L stray N after M window W before B
# where stray counts the accesses between the first and the last exchange
# that belong to none, after those past the last one, window all the
# accesses from the first exchange to the last, and before the clock pulses
# (C1 then C0) ahead of the first exchange: the kernel's own, such as the
# strobe of an IEEE 1284 negotiation, which the GameBoy takes as well.
/parallel_ioport_write/ && / addr 0x02 / { token[n++] = ($NF ~ /[13579bdfBDF]$/) ? "C1" : "C0"; next }
/parallel_ioport_write/ && / addr 0x00 / { token[n++] = "D"; next }
/parallel_ioport_read/ && / addr 0x01 / { token[n++] = "S"; next }
/parallel_ioport_/ { token[n++] = "X" }

# The index after eight bits from i, or -1 when they are not there.
function eight_bits(i,   bit) {
    for (bit = 0; bit < 8; bit++) {
        if (token[i] != "C1" || token[i + 1] != "D" || token[i + 2] != "C0" || token[i + 3] != "S")
            return -1
        i += 4
    }
    return i
}

END {
    unlocked = 0; locked = 0; stray = 0; first = -1; last = -1; pending = 0
    i = 0
    while (i < n) {
        end = -1
        if (token[i] == "C1" && token[i + 1] == "C0") {
            end = eight_bits(i + 2)
            if (end >= 0) unlocked++
        }
        if (end < 0) {
            end = eight_bits(i)
            if (end >= 0) locked++
        }
        if (end >= 0) {
            if (first < 0) first = i
            stray += pending
            pending = 0
            last = end
            i = end
        } else {
            if (first >= 0) pending++
            i++
        }
    }
    window = (first < 0) ? 0 : last - first
    before = 0; low = 0
    for (i = 0; i < (first < 0 ? n : first); i++) {
        if (token[i] == "C1") low = 1
        if (token[i] == "C0" && low) { before++; low = 0 }
    }
    printf "unlocked %d locked %d stray %d after %d window %d before %d\n", unlocked, locked, stray, pending, window, before
}
