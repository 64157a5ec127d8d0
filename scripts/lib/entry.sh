# shellcheck shell=bash
# What every entry script of the tree shares, sourced (". scripts/lib/entry.sh"): its
# --help, and the one root policy. An ordinary user and root may start every script, and
# none refuses for want of root: what needs root runs through sudo when the caller is not
# root. Most scripts need root for apt-get only (install-deps runs it through as_root); a
# script whose every step needs root (it makes systems, namespaces or packages) starts
# again through sudo as a whole (root_script), after its --help.

# Prints the first comment of the script FILE, its usage, without the comment marks.
entry_usage() {
    awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$1"
}

# For a script that takes no arguments: --help or -h prints the usage and exits 0, any
# other argument is a usage error. Called as entry_no_arguments "$0" "$@".
entry_no_arguments() {
    local script=$1
    shift
    case "${1:-}" in
    -h | --help) entry_usage "$script"; exit 0 ;;
    "") ;;
    *) entry_usage "$script" >&2; exit 2 ;;
    esac
}

# Runs a command as root: directly for root, through sudo for anyone else.
as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

# The variables that the README, docs/ and the scripts' usages document, which a script keeps
# when it starts again through sudo: Debian's sudo gives its command a fresh environment, and
# --preserve-env takes names, not a prefix such as QUIVALDOR_. apt-get needs none of them,
# so as_root passes none.
ENTRY_KEPT_VARIABLES=(
    BUILD_DIR BUILD_TYPE ASAN_BUILD_DIR FUZZ_BUILD_DIR FUZZ_SECONDS WIN_BUILD_DIR WIN_ZIP
    SOURCE_DATE_EPOCH
    QUIVALDOR_CACHE QUIVALDOR_MIRROR QUIVALDOR_PACKAGE QUIVALDOR_TIME_SCALE
    QUIVALDOR_FRESH_DEBS QUIVALDOR_FRESH_JOBS QUIVALDOR_FRESH_LOGS
)

# Called as root_script "$0" "$@": runs the calling script again through sudo unless the
# caller is root already, with those of ENTRY_KEPT_VARIABLES that are set, empty ones too
# (an empty QUIVALDOR_CACHE means no cache). With none set the call is a plain sudo, which
# also works for a sudoers rule that lets the user set no variable (no SETENV).
root_script() {
    if [ "$(id -u)" -ne 0 ]; then
        local name kept=()
        for name in "${ENTRY_KEPT_VARIABLES[@]}"; do
            if [ -n "${!name+set}" ]; then
                kept+=("$name")
            fi
        done
        if [ "${#kept[@]}" -eq 0 ]; then
            exec sudo "$@"
        fi
        exec sudo --preserve-env="$(IFS=,; echo "${kept[*]}")" "$@"
    fi
}
