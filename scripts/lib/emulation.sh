# shellcheck shell=bash
# Running programs of another Debian architecture on this machine, sourced
# (". scripts/lib/emulation.sh"): qemu's user-mode emulators, registered with the kernel's
# binfmt_misc so that such a program starts as ./program, in this system and in any system
# folder that holds the emulator at the registered path.

# The emulator's name for a Debian architecture; fails for one without an emulator here.
emulation_qemu_name() {
    case "$1" in
        arm64) echo aarch64 ;;
        armhf) echo arm ;;
        *) return 1 ;;
    esac
}

# Whether programs of ARCH run on this machine, natively or through an emulator.
emulation_native() {
    [ "$1" = "$(dpkg --print-architecture)" ]
}

# The environment that the emulator of ARCH's programs runs best in, one NAME=VALUE a line.
# qemu's arm64 CPU "max" signs and checks return addresses with the QARMA cipher, computed
# in software: with Debian 13's programs, all built with that protection, it takes most of
# their time (a loop in perl: 15.7 s against 2.2 s). QEMU's own cheap signature keeps the
# protection in force and leaves the CPU as it was otherwise.
emulation_environment() {
    emulation_native "$1" && return 0
    case "$1" in
        arm64) echo "QEMU_CPU=max,pauth-impdef=on" ;;
    esac
}

# Registers the emulator of each ARCH given (as root). The kernel's binfmt_misc is
# mounted first where the machine has not done so.
emulation_enable() {
    local arch name
    if [ ! -e /proc/sys/fs/binfmt_misc/status ]; then
        mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
    fi
    for arch in "$@"; do
        emulation_native "$arch" && continue
        name=$(emulation_qemu_name "$arch") || { echo "emulation: no emulator for $arch" >&2; return 2; }
        [ "$(head -n 1 "/proc/sys/fs/binfmt_misc/qemu-$name" 2>/dev/null)" = enabled ] ||
            update-binfmts --enable "qemu-$name"
    done
}

# Puts ARCH's emulator into the system folder DIR at the path the kernel runs it from, so
# that the system's own programs start inside it; nothing for this machine's architecture.
emulation_install_into() {
    local dir=$1 arch=$2 name interpreter
    emulation_native "$arch" && return 0
    name=$(emulation_qemu_name "$arch")
    interpreter=$(awk '$1 == "interpreter" { print $2 }' "/proc/sys/fs/binfmt_misc/qemu-$name")
    mkdir -p "$dir$(dirname "$interpreter")"
    cp -L "$interpreter" "$dir$interpreter"
}
