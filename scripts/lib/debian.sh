# shellcheck shell=bash
# Debian facts for the shell scripts, sourced (". scripts/lib/debian.sh"): the releases this
# tree supports, the archive and its proxy as this machine's apt sees them, and private apt
# configurations that leave the machine's own sources alone.
#
#   QUIVALDOR_MIRROR  the Debian archive to use instead of the one in this machine's apt
#                     sources; its security archive is the same URL with "-security" added

# The releases, as number and code name.
debian_releases=("12 bookworm" "13 trixie")

# Prints the releases for a usage text: "bookworm (12), trixie (13)".
debian_release_list() {
    local pair number name list=
    for pair in "${debian_releases[@]}"; do
        read -r number name <<<"$pair"
        list+="${list:+, }$name ($number)"
    done
    echo "$list"
}

# Prints the code name of a release given by number or name; fails for any other.
debian_codename() {
    local pair number name
    for pair in "${debian_releases[@]}"; do
        read -r number name <<<"$pair"
        if [ "$1" = "$number" ] || [ "$1" = "$name" ]; then
            echo "$name"
            return 0
        fi
    done
    return 1
}

# Prints "URI SUITE ORIGIN" for each binary index of the main component in this machine's
# apt sources, as apt itself reads them (one-line and deb822 files, disabled entries left
# out), in their order. ORIGIN is what the suite's Release file says (its spaces written as
# "_"), "-" for an index that apt has not fetched yet (before the machine's first apt-get
# update, every one).
debian_main_indexes() {
    local filters=('Target-Of: deb' 'Identifier: Packages' 'Component: main') fetched
    # shellcheck disable=SC2016  # apt's own format, not the shell's
    fetched=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(ORIGIN)' "${filters[@]}") ||
        return 1
    # Every entry, fetched or not. Without indexes to read this takes apt no time, while
    # with them it reads them all where it keeps no package cache (as container images do).
    # shellcheck disable=SC2016
    apt-get indextargets -o Dir::State::lists=/nonexistent/ --no-release-info \
        --format '$(REPO_URI) $(RELEASE)' "${filters[@]}" |
        awk -v fetched="$fetched" '
            BEGIN {
                n = split(fetched, lines, "\n")
                for (i = 1; i <= n; i++) {
                    split(lines[i], f, " "); rest = lines[i]
                    sub(/^[^ ]+ [^ ]+ */, "", rest); gsub(/ /, "_", rest)
                    origin[f[1] " " f[2]] = rest == "" ? "-" : rest
                }
            }
            !seen[$0]++ { print $0, ($0 in origin) ? origin[$0] : "-" }'
}

# Prints the URI of the first Debian index whose suite (a code name or "stable" and the
# like, with its suffix) matches the pattern. Its Release file's origin tells Debian's
# archive from other vendors' entries; an index apt has not fetched yet counts by its
# suite and component alone.
debian_source_uri() {
    debian_main_indexes | awk -v pattern="$1" '
        $2 ~ pattern && ($3 == "Debian" || $3 == "-") { sub(/\/+$/, "", $1); print $1; exit }'
}

# Prints the Debian archive: QUIVALDOR_MIRROR, or the one in this machine's apt sources.
debian_mirror() {
    local uri=${QUIVALDOR_MIRROR:-}
    [ -n "$uri" ] || uri=$(debian_source_uri '^[a-z]+(-updates)?$')
    if [ -z "$uri" ]; then
        echo "no Debian archive in this machine's apt sources; set QUIVALDOR_MIRROR" >&2
        return 1
    fi
    echo "${uri%/}"
}

# Prints the Debian security archive: beside QUIVALDOR_MIRROR when that is set, or the one
# in this machine's apt sources.
debian_security_mirror() {
    local uri
    if [ -n "${QUIVALDOR_MIRROR:-}" ]; then
        uri=${QUIVALDOR_MIRROR%/}-security
    else
        uri=$(debian_source_uri '^[a-z]+-security$')
    fi
    if [ -z "$uri" ]; then
        echo "no Debian security archive in this machine's apt sources; set QUIVALDOR_MIRROR" >&2
        return 1
    fi
    echo "$uri"
}

# Prints the HTTP proxy this machine's apt uses, if any.
debian_proxy() {
    local proxy=
    eval "$(apt-config shell proxy Acquire::http::Proxy)"
    case "$proxy" in "" | DIRECT | direct) ;; *) echo "$proxy" ;; esac
}

# Writes a private apt configuration into DIR whose only sources are the given suites of
# the Debian archive (a -security suite from the security archive), of TYPE deb or deb-src,
# with this machine's proxy, and prints the file to give apt as APT_CONFIG. Its lists,
# cache and package status stay in DIR, so a later update there fetches little.
debian_private_apt() {
    local dir=$1 type=$2 suite main=() security=() mirror security_mirror proxy
    shift 2
    for suite in "$@"; do
        case "$suite" in *-security) security+=("$suite") ;; *) main+=("$suite") ;; esac
    done
    mirror=$(debian_mirror) || return 1
    [ "${#security[@]}" -eq 0 ] || security_mirror=$(debian_security_mirror) || return 1
    proxy=$(debian_proxy)
    mkdir -p "$dir/etc/apt.conf.d" "$dir/etc/preferences.d" "$dir/etc/sources.list.d" \
        "$dir/state/lists/partial" "$dir/cache/archives/partial"
    : >"$dir/etc/sources.list"
    [ -f "$dir/status" ] || : >"$dir/status"
    {
        if [ "${#main[@]}" -gt 0 ]; then
            debian_stanza "$type" "$mirror" "${main[@]}"
        fi
        if [ "${#security[@]}" -gt 0 ]; then
            [ "${#main[@]}" -eq 0 ] || echo
            debian_stanza "$type" "$security_mirror" "${security[@]}"
        fi
    } >"$dir/etc/sources.list.d/debian.sources"
    {
        echo "Dir::Etc \"$dir/etc\";"
        echo "Dir::State \"$dir/state\";"
        echo "Dir::State::status \"$dir/status\";"
        echo "Dir::Cache \"$dir/cache\";"
        # apt's own user could not write into DIR.
        echo 'APT::Sandbox::User "root";'
        [ -z "$proxy" ] || echo "Acquire::http::Proxy \"$proxy\";"
    } >"$dir/apt.conf"
    echo "$dir/apt.conf"
}

debian_stanza() {
    local type=$1 uri=$2
    shift 2
    printf 'Types: %s\nURIs: %s\nSuites: %s\nComponents: main\nSigned-By: %s\n' \
        "$type" "$uri" "$*" /usr/share/keyrings/debian-archive-keyring.gpg
}
