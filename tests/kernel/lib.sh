# The machinery of the kernel checks and the kernel benchmark: what they
# install, build and boot. Sourced by tests/kernel/run and bench/kernel/run.
#
# A guest is Debian's own kernel under qemu-system-x86_64 (software
# emulation), with an initramfs of busybox, a static ravlo, the parport,
# parport_pc, ppdev and lp modules and the scripts of tests/kernel/guest.
# Its parallel port at 378h is QEMU's isa-parallel device, whose register
# accesses QEMU forwards as ppdev ioctls to a host path that our preloaded
# library (virtual_parport.cpp) answers with the virtual GameBoy.
#
# Environment:
#   RAVLO_KERNEL_BUILD   the build directory (default: build-kernel in the
#                        source tree); downloads are kept in its cache/

KERNEL_SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
PROJECT_ROOT="$(cd "$KERNEL_SOURCE/../.." && pwd)"
KERNEL_BUILD="${RAVLO_KERNEL_BUILD:-$PROJECT_ROOT/build-kernel}"
mkdir -p "$KERNEL_BUILD"
KERNEL_BUILD="$(cd "$KERNEL_BUILD" && pwd)"
KERNEL_CACHE="$KERNEL_BUILD/cache"
HOST_BUILD="$KERNEL_BUILD/host"
GUEST_BUILD="$KERNEL_BUILD/guest-ravlo"
GUEST_KERNEL="$KERNEL_BUILD/kernel"
BOOTS="$KERNEL_BUILD/boots"

# Longest a guest may run before it is taken for hung.
GUEST_LIMIT_SECONDS=120

say() {
    printf '%s\n' "$*"
}

# Installs the Debian packages that are missing.
install_packages() {
    local packages=(qemu-system-x86 busybox-static cpio cmake ninja-build g++)
    local missing=()
    local package
    for package in "${packages[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    if [ ${#missing[@]} -eq 0 ]; then
        return 0
    fi
    say "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -q >/dev/null
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
        "${missing[@]}" </dev/null >/dev/null
}

# The name of the kernel image package that Debian's linux-image-amd64
# stands for now.
current_kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        sed -n 's/^ *Depends: \(linux-image-[0-9][^ ]*-amd64\)$/\1/p' | head -n 1
}

# Fetches a kernel image package into the cache (once) and unpacks its
# kernel and the four parallel-port modules into GUEST_KERNEL.
prepare_kernel() {
    mkdir -p "$KERNEL_CACHE"
    local deb
    deb="$(ls "$KERNEL_CACHE"/linux-image-*-amd64_*.deb 2>/dev/null | head -n 1 || true)"
    if [ -z "$deb" ]; then
        local package
        package="$(current_kernel_package)"
        if [ -z "$package" ]; then
            apt-get update -q >/dev/null
            package="$(current_kernel_package)"
        fi
        if [ -z "$package" ]; then
            say "No linux-image-*-amd64 package is known to apt."
            return 1
        fi
        say "Fetching $package"
        (cd "$KERNEL_CACHE" && apt-get download -q "$package" </dev/null >/dev/null 2>&1) || {
            say "apt-get download $package failed."
            return 1
        }
        deb="$(ls "$KERNEL_CACHE"/linux-image-*-amd64_*.deb | head -n 1)"
    fi
    if [ -f "$GUEST_KERNEL/unpacked-from" ] && [ "$(cat "$GUEST_KERNEL/unpacked-from")" = "$deb" ]; then
        return 0
    fi
    rm -rf "$GUEST_KERNEL"
    mkdir -p "$GUEST_KERNEL/unpacked"
    dpkg-deb --fsys-tarfile "$deb" |
        tar -x -C "$GUEST_KERNEL/unpacked" --wildcards \
            './boot/vmlinuz-*' '*/drivers/parport/parport.ko*' '*/drivers/parport/parport_pc.ko*' \
            '*/drivers/char/ppdev.ko*' '*/drivers/char/lp.ko*'
    cp "$GUEST_KERNEL"/unpacked/boot/vmlinuz-* "$GUEST_KERNEL/vmlinuz"
    mkdir -p "$GUEST_KERNEL/modules"
    local module
    for module in parport parport_pc ppdev lp; do
        local file
        file="$(find "$GUEST_KERNEL/unpacked" -name "$module.ko*" | head -n 1)"
        case "$file" in
            *.ko) cp "$file" "$GUEST_KERNEL/modules/$module.ko" ;;
            *.ko.xz) xz -dc "$file" >"$GUEST_KERNEL/modules/$module.ko" ;;
            *.ko.zst) zstd -qdc "$file" >"$GUEST_KERNEL/modules/$module.ko" ;;
            *) say "The kernel package has no $module module."; return 1 ;;
        esac
    done
    rm -rf "$GUEST_KERNEL/unpacked"
    printf '%s\n' "$deb" >"$GUEST_KERNEL/unpacked-from"
}

# Builds the host side (the virtual port, the memory reader) and a static
# ravlo for the guest.
build_everything() {
    cmake -S "$KERNEL_SOURCE" -B "$HOST_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLO_WERROR=ON >/dev/null &&
        cmake --build "$HOST_BUILD" --target virtual_parport gameboy_memory >/dev/null || {
        say "Building the host side failed:"
        cmake --build "$HOST_BUILD" --target virtual_parport gameboy_memory 2>&1 | tail -n 30
        return 1
    }
    cmake -S "$PROJECT_ROOT" -B "$GUEST_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRAVLO_WERROR=ON \
        -DRAVLO_TESTS=OFF -DRAVLO_BENCH=OFF -DCMAKE_EXE_LINKER_FLAGS=-static >/dev/null &&
        cmake --build "$GUEST_BUILD" --target ravlo >/dev/null || {
        say "Building the guest's ravlo failed:"
        cmake --build "$GUEST_BUILD" --target ravlo 2>&1 | tail -n 30
        return 1
    }
}

# A BASIC program of exactly the given size in bytes, LF line ends.
write_sized_program() {
    local bytes="$1"
    awk -v total="$bytes" 'BEGIN {
        text = "PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789\""
        left = total; number = 10
        while (left > 0) {
            line = number " " text
            if (left - (length(line) + 1) < 8) {
                line = substr(number " " text text, 1, left - 1)
            }
            print line
            left -= length(line) + 1
            number += 10
        }
    }'
}

# The initramfs that every guest boots: busybox, ravlo, the modules, the
# checks and their programs.
make_initramfs() {
    local root="$KERNEL_BUILD/initramfs-root"
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,proc,sys,tmp,etc,checks,lib/modules}
    cp /bin/busybox "$root/bin/busybox"
    cp "$GUEST_BUILD/ravlo" "$root/bin/ravlo"
    cp "$GUEST_KERNEL"/modules/*.ko "$root/lib/modules/"
    cp "$KERNEL_SOURCE/guest/init" "$root/init"
    chmod 755 "$root/init"
    cp "$KERNEL_SOURCE"/guest/*.sh "$KERNEL_SOURCE"/guest/*.bas "$root/checks/"
    write_sized_program 4096 >"$root/checks/bench.bas"
    (cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$KERNEL_BUILD/initramfs.gz"
}

# Everything a boot needs, from packages to the initramfs.
prepare_guest() {
    install_packages && prepare_kernel && build_everything && make_initramfs
}

# Follows a guest's console as it grows until ravlo, after the check's word
# "@@ type-esc-now", says it is trying to contact the GameBoy: it is then
# waiting for the lock. Fails when the guest ends first.
wait_for_waiting_ravlo() {
    local guest="$1" console="$2" line after=0
    while IFS= read -r line; do
        line="${line%$'\r'}"
        [ "$line" = "@@ type-esc-now" ] && after=1
        if [ "$after" -eq 1 ] && [[ "$line" == *"Trying to contact"* ]]; then
            return 0
        fi
    done < <(tail -n +1 -f --pid="$guest" "$console")
    return 1
}

# Boots a guest that runs one check, in BOOTS/NAME:
#   boot_guest NAME CHECK [--trace] [--type-esc] [--append WORDS] [VAR=VALUE...]
# VAR=VALUE settings go to the virtual port (RAVLO_GB_*). Leaves console.log
# (carriage returns removed), state (the GameBoy's memory after power-off),
# report (the virtual port's counters) and, with --trace, trace.log (QEMU's
# parallel_ioport_* events). With --type-esc, ESC is typed on the console
# once the check has said "@@ type-esc-now" and ravlo has said it is waiting.
boot_guest() {
    local name="$1" check="$2"
    shift 2
    local dir="$BOOTS/$name"
    local trace=() type_esc=0 append="" settings=()
    while [ $# -gt 0 ]; do
        case "$1" in
            --trace) trace=(-trace 'parallel_ioport_*' -D "$dir/trace.log") ;;
            --type-esc) type_esc=1 ;;
            --append) append="$2"; shift ;;
            *) settings+=("$1") ;;
        esac
        shift
    done
    mkdir -p "$dir"
    rm -f "$dir"/{console.raw,console.log,report,trace.log,esc-typed}
    [ -f "$dir/state.in" ] && cp "$dir/state.in" "$dir/state" || rm -f "$dir/state"
    local qemu=(timeout "$GUEST_LIMIT_SECONDS" qemu-system-x86_64 -accel tcg -machine pc -m 256
        -nodefaults -nographic -no-reboot
        -kernel "$GUEST_KERNEL/vmlinuz" -initrd "$KERNEL_BUILD/initramfs.gz"
        -append "console=ttyS0 panic=-1 quiet ravlo_check=$check $append"
        -chardev stdio,id=con0,signal=off -serial chardev:con0
        -chardev "parallel,id=lpt0,path=$dir/cable"
        -device isa-parallel,chardev=lpt0,iobase=0x378,irq=7
        "${trace[@]}")
    local environment=(env LD_PRELOAD="$HOST_BUILD/libvirtual_parport.so" RAVLO_CABLE_PATH="$dir/cable"
        RAVLO_GB_STATE="$dir/state" RAVLO_GB_REPORT="$dir/report" "${settings[@]}")
    local status=0
    if [ "$type_esc" -eq 1 ]; then
        rm -f "$dir/console-in"
        mkfifo "$dir/console-in"
        : >"$dir/console.raw"
        "${environment[@]}" "${qemu[@]}" <"$dir/console-in" >"$dir/console.raw" 2>&1 &
        local guest=$!
        exec {keys}>"$dir/console-in"
        if wait_for_waiting_ravlo "$guest" "$dir/console.raw"; then
            grep -c '^@@ status escape' <(tr -d '\r' <"$dir/console.raw") >"$dir/esc-typed" || true
            printf '\033' >&"$keys"
        fi
        wait "$guest" || status=$?
        exec {keys}>&-
        rm -f "$dir/console-in"
    else
        "${environment[@]}" "${qemu[@]}" </dev/null >"$dir/console.raw" 2>&1 || status=$?
    fi
    tr -d '\r' <"$dir/console.raw" >"$dir/console.log"
    return "$status"
}

# The value of the guest's "@@ KEY ..." line in a boot's console log.
guest_says() {
    local name="$1" key="$2"
    sed -n "s/^@@ $key //p" "$BOOTS/$name/console.log" | head -n 1
}

# A counter of the virtual port's report.
port_count() {
    local name="$1" key="$2"
    sed -n "s/^$key //p" "$BOOTS/$name/report"
}
