# shellcheck shell=bash
# The runs of scripts/fresh-debian, RELEASE[/ARCH]:STEP[,STEP], as it reads and names them;
# sourced after scripts/lib/debian.sh.

# Sets release, arch and steps from a run.
fresh_parse_run() {
    steps=${1#*:}
    release=${1%%:*}
    arch=$(dpkg --print-architecture)
    [ "${release#*/}" = "$release" ] || { arch=${release#*/}; release=${release%%/*}; }
}

# How the report names a run: its release, and its architecture when that is not this
# machine's.
fresh_run_label() {
    local release arch steps
    fresh_parse_run "$1"
    release=$(debian_codename "$release") || return
    if [ "$arch" = "$(dpkg --print-architecture)" ]; then
        echo "$release"
    else
        echo "$release-$arch"
    fi
}

# The names of the runs' logs and results files, one a line in the runs' order: the label
# and the steps, and where runs would share a name the run's number among them, so that
# no two runs, nor two calls with other steps, write one file.
fresh_run_files() {
    local run name release arch steps
    local -A count=()
    local names=()
    for run in "$@"; do
        fresh_parse_run "$run"
        name="$(fresh_run_label "$run")-${steps//,/-}" || return
        names+=("$name")
        count[$name]=$(( ${count[$name]:-0} + 1 ))
    done
    local -A seen=()
    for name in "${names[@]}"; do
        seen[$name]=$(( ${seen[$name]:-0} + 1 ))
        if [ "${count[$name]}" -gt 1 ]; then
            echo "$name-${seen[$name]}"
        else
            echo "$name"
        fi
    done
}
