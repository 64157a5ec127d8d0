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

# Called as root_script "$0" "$@": runs the calling script again through sudo unless the
# caller is root already.
root_script() {
    if [ "$(id -u)" -ne 0 ]; then
        exec sudo "$@"
    fi
}
