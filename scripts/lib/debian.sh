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

# Prints "TYPE URI SUITE COMPONENTS SIGNED-BY" for each enabled entry of this machine's apt
# sources, one-line (*.list) and deb822 (*.sources) alike; "-" stands for no Signed-By.
# Where the sources are is apt's own setting.
debian_source_entries() {
    local file list='' parts=''
    eval "$(apt-config shell list Dir::Etc::sourcelist/f parts Dir::Etc::sourceparts/d)"
    for file in "$list" "${parts%/}"/*.list; do
        [ -f "$file" ] || continue
        awk '{ sub(/#.*/, "") }
            $1 == "deb" || $1 == "deb-src" {
                type = $1; $1 = ""; signed = "-"
                if (match($0, /\[[^]]*\]/)) {
                    opts = substr($0, RSTART + 1, RLENGTH - 2); $0 = substr($0, RSTART + RLENGTH)
                    if (match(opts, /signed-by=[^ ]+/)) signed = substr(opts, RSTART + 10, RLENGTH - 10)
                }
                $0 = $0; comps = $3; for (i = 4; i <= NF; i++) comps = comps "," $i
                print type, $1, $2, comps, signed
            }' "$file"
    done
    for file in "${parts%/}"/*.sources; do
        [ -f "$file" ] || continue
        awk 'function flush(   t, u, s, i, j, k, nt, nu, ns, ta, ua, sa) {
                if (types != "" && enabled != "no") {
                    nt = split(types, ta, " "); nu = split(uris, ua, " "); ns = split(suites, sa, " ")
                    for (i = 1; i <= nt; i++) for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++)
                        print ta[i], ua[j], sa[k], comps == "" ? "-" : comps, signed == "" ? "-" : signed
                }
                types = uris = suites = comps = signed = enabled = ""
            }
            /^#/ { next }
            /^[ \t]*$/ { flush(); next }
            /^[A-Za-z-]+:/ {
                key = tolower(substr($0, 1, index($0, ":") - 1)); value = substr($0, index($0, ":") + 1)
                gsub(/^[ \t]+|[ \t]+$/, "", value); gsub(/[ \t]+/, " ", value)
                if (key == "types") types = value
                else if (key == "uris") uris = value
                else if (key == "suites") suites = value
                else if (key == "components") { comps = value; gsub(/ /, ",", comps) }
                else if (key == "signed-by") signed = value
                else if (key == "enabled") enabled = tolower(value)
            }
            END { flush() }' "$file"
    done
}

# Prints the URI of the first Debian entry whose suite (a code name or "stable" and the
# like, with its suffix) matches the pattern: a main component, and either no key of its
# own or Debian's archive key, which tells it from other vendors' entries.
debian_source_uri() {
    debian_source_entries | awk -v pattern="$1" '
        $1 == "deb" && $3 ~ pattern && ("," $4 ",") ~ /,main,/ && ($5 == "-" || $5 ~ /debian-archive/) {
            sub(/\/+$/, "", $2); print $2; exit
        }'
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
