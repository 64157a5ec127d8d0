# shellcheck shell=bash
# The one cache of the scripts, sourced (". scripts/lib/cache.sh"): bare Debian systems, build
# systems with their packages installed, and the Windows build's libraries, each kept as one
# tarball whose name is a hash of what it holds, so a change of any of that makes a new
# entry instead of reusing a wrong one. An entry is written to a temporary name and renamed,
# so that scripts running at once never read a half-written one. An entry older than a week
# is made again: the archive's security updates reach the systems that way.
#
#   QUIVALDOR_CACHE  the cache's folder (default /var/cache/quivaldor; empty: no cache)

cache_folder=${QUIVALDOR_CACHE-/var/cache/quivaldor}

# Prints the entry's file for KIND and the words that say what it holds; nothing without a
# cache.
cache_entry() {
    local kind=$1 key
    shift
    [ -n "$cache_folder" ] || return 0
    key=$(printf '%s\n' "$@" | sha256sum | cut -c1-16)
    echo "$cache_folder/$kind-$key.tar"
}

# Holds ENTRY's lock until cache_unlock or the end of the process: of two scripts that want
# an entry that is not there yet, the second waits and then takes the first one's instead
# of making it again. Nothing without a cache, or with one that cannot be written.
cache_lock() {
    [ -n "$1" ] && mkdir -p "$(dirname "$1")" 2>/dev/null || return 0
    exec {cache_lock_fd}>>"$1.lock" || return 0
    flock "$cache_lock_fd"
}

cache_unlock() {
    [ -z "${cache_lock_fd:-}" ] || exec {cache_lock_fd}>&-
    cache_lock_fd=
}

# Unpacks ENTRY into DIR when the entry is there and younger than a week; fails otherwise.
cache_take() {
    local entry=$1 dir=$2
    [ -n "$entry" ] && [ -n "$(find "$entry" -mtime -7 2>/dev/null)" ] || return 1
    tar -xpf "$entry" -C "$dir" --numeric-owner
}

# Packs DIR into ENTRY (tar's own options, such as --exclude, may follow); a cache that
# cannot be written is passed over.
cache_keep() {
    local entry=$1 dir=$2
    shift 2
    [ -n "$entry" ] && mkdir -p "$(dirname "$entry")" 2>/dev/null || return 0
    if tar -cpf "$entry.$$" -C "$dir" --numeric-owner "$@" .; then
        mv "$entry.$$" "$entry"
    else
        rm -f "$entry.$$"
    fi
}

# Makes ENTRY with COMMAND (and its arguments), which writes the file given as its last
# argument, and prints the file: the entry, written under a temporary name and renamed once
# the command has succeeded. Without a cache, or with one that cannot be written, the file
# is a temporary one that the caller removes. Fails when the command does.
cache_made() {
    local entry=$1 file
    shift
    if [ -n "$entry" ] && mkdir -p "$(dirname "$entry")" 2>/dev/null; then
        file=$entry.$$
    else
        entry=
        file=$(mktemp "${TMPDIR:-/var/tmp}/quivaldor-made.XXXXXX")
    fi
    if ! "$@" "$file" >&2; then
        rm -f "$file"
        return 1
    fi
    if [ -n "$entry" ]; then
        mv "$file" "$entry"
        file=$entry
    fi
    echo "$file"
}
