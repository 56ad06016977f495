# shellcheck shell=bash
# Fetches Debian source packages through a private apt whose deb-src entries
# are those of the machine's own apt configuration, which is only read: the
# archive is whatever this machine uses (a local mirror, a proxy, a snapshot).
# Sourced by the scripts that build from a source package.
#
#   debian_source_fetch APT_DIR PACKAGE[=VERSION]...
#       writes the private lists into APT_DIR, updates them and unpacks the
#       packages' sources into the current folder (apt-get source)
#   debian_source_prepare APT_DIR
#       only writes APT_DIR's lists; returns 1, saying what to configure, when
#       the machine has no usable source
#   debian_source_apt_get APT_DIR ARGUMENTS...
#       apt-get with APT_DIR's lists, state and cache
#
# KALVORIN_DEBIAN_MIRROR, when set, is the archive used instead of the
# machine's sources (the release's codename, component main).
# KALVORIN_APT_ROOT is the folder read in place of /etc/apt.

debian_source_name=$(basename "$0" .sh)

# Prints the deb-src form of the enabled deb and deb-src lines of one-line
# files: the options that select binary indexes (arch, lang, target) are left
# out, the others (signed-by, trusted...) kept as written.
debian_source_one_line() {
  awk '
    { sub(/#.*/, "") }
    $1 != "deb" && $1 != "deb-src" { next }
    {
      line = $0
      sub(/^[ \t]*deb(-src)?[ \t]+/, "", line)
      kept = ""
      if (substr(line, 1, 1) == "[") {
        close_at = index(line, "]")
        if (close_at == 0) next
        count = split(substr(line, 2, close_at - 2), options, /[ \t]+/)
        for (i = 1; i <= count; i++) {
          if (options[i] == "" || options[i] ~ /^(arch|lang|target)[-+]?=/) continue
          kept = kept (kept == "" ? "" : " ") options[i]
        }
        line = substr(line, close_at + 1)
      }
      count = split(line, words, /[ \t]+/)
      rest = ""
      for (i = 1; i <= count; i++)
        if (words[i] != "") rest = rest (rest == "" ? "" : " ") words[i]
      if (split(rest, words, " ") < 2 || words[1] ~ /^cdrom:/) next
      entry = "deb-src " (kept == "" ? "" : "[" kept "] ") rest
      if (!(entry in seen)) { seen[entry] = 1; print entry }
    }
  ' "$@"
}

# Prints the enabled stanzas of deb822 files whose Types include deb or
# deb-src, as deb-src stanzas separated by blank lines. Fields that select
# binary indexes are left out; cdrom: URIs are dropped.
debian_source_deb822() {
  awk '
    function reset() {
      text = ""; field = ""; usable = 1; has_type = 0; disabled = 0; uris = ""; suites = 0
      in_cdrom = 0
    }
    function flush() {
      if (text != "" && usable && has_type && !disabled && uris != "" && suites) {
        entry = "Types: deb-src\nURIs: " uris "\n" text
        if (!(entry in seen)) { seen[entry] = 1; printf "%s%s", (printed++ ? "\n" : ""), entry }
      }
      reset()
    }
    # A value, or one continuation line of it, of the current field.
    function take(value) {
      if (field == "types") {
        count = split(value, words, /[ \t]+/)
        for (i = 1; i <= count; i++) if (words[i] == "deb" || words[i] == "deb-src") has_type = 1
      } else if (field == "uris") {
        # A disc is named in brackets that may hold spaces.
        count = split(value, words, /[ \t]+/)
        for (i = 1; i <= count; i++) {
          if (in_cdrom) { if (index(words[i], "]")) in_cdrom = 0; continue }
          if (words[i] ~ /^cdrom:/) { in_cdrom = words[i] ~ /^cdrom:\[/ && !index(words[i], "]"); continue }
          if (words[i] ~ /^[A-Za-z][A-Za-z0-9+.-]*:/) uris = uris (uris == "" ? "" : " ") words[i]
        }
      } else if (field == "enabled") {
        if (tolower(value) ~ /^[ \t]*(no|false|off|without|disable|0)[ \t]*$/) disabled = 1
      } else if (field == "suites" && value ~ /[^ \t]/) {
        suites = 1
      }
    }
    function kept(name) {
      return name !~ /^(types|uris|enabled|(architectures|languages|targets)(-add|-remove)?)$/
    }
    BEGIN { reset() }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[ \t]*$/ { flush(); next }
    /^[ \t]/ {
      if (field == "") { usable = 0; next }
      take($0)
      if (kept(field)) text = text $0 "\n"
      next
    }
    {
      colon = index($0, ":")
      field = tolower(substr($0, 1, colon - 1))
      if (colon < 2 || field !~ /^[a-z0-9-]+$/) { usable = 0; field = ""; next }
      take(substr($0, colon + 1))
      if (kept(field)) text = text $0 "\n"
    }
    END { flush() }
  ' "$@"
}

# The release's codename, for the archive given by KALVORIN_DEBIAN_MIRROR.
debian_source_codename() {
  (
    # shellcheck disable=SC1091
    . /etc/os-release 2>/dev/null || true
    echo "${VERSION_CODENAME:-bookworm}"
  )
}

debian_source_prepare() {
  local apt_dir=$1
  local root=${KALVORIN_APT_ROOT:-/etc/apt}
  local mirror=${KALVORIN_DEBIAN_MIRROR:-}
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/state" \
    "$apt_dir/parts" || return 1
  rm -f "$apt_dir/sources.list" "$apt_dir"/parts/* || return 1

  if [ -n "$mirror" ]; then
    if [[ ! $mirror =~ ^[^][[:space:]#]+$ ]]; then
      echo "$debian_source_name: KALVORIN_DEBIAN_MIRROR is not an archive URL: $mirror" >&2
      return 1
    fi
    local keyring=/usr/share/keyrings/debian-archive-keyring.gpg option=
    [ -r "$keyring" ] && option="[signed-by=$keyring] "
    echo "deb-src $option$mirror $(debian_source_codename) main" >"$apt_dir/sources.list"
    return
  fi

  # The files apt itself reads: *.list and *.sources named as apt accepts.
  local file one_line=() deb822=()
  [ -f "$root/sources.list" ] && one_line+=("$root/sources.list")
  for file in "$root"/sources.list.d/*.list "$root"/sources.list.d/*.sources; do
    if [ ! -f "$file" ] || [[ ! ${file##*/} =~ ^[A-Za-z0-9_.-]+$ ]]; then
      continue
    fi
    case $file in
    *.list) one_line+=("$file") ;;
    *) deb822+=("$file") ;;
    esac
  done
  if [ ${#one_line[@]} -gt 0 ]; then
    debian_source_one_line "${one_line[@]}" >"$apt_dir/sources.list" || return 1
  fi
  if [ ${#deb822[@]} -gt 0 ]; then
    debian_source_deb822 "${deb822[@]}" >"$apt_dir/parts/machine.sources" || return 1
  fi
  if [ ! -s "$apt_dir/sources.list" ] && [ ! -s "$apt_dir/parts/machine.sources" ]; then
    echo "$debian_source_name: the machine's apt names no archive to fetch source packages from" \
      "(no enabled deb entry in $root/sources.list or $root/sources.list.d/*.list, *.sources):" \
      "configure one there, or set KALVORIN_DEBIAN_MIRROR to the archive's URL" >&2
    return 1
  fi
}

debian_source_apt_get() {
  local apt_dir=$1
  shift
  # apt resolves relative folders against its own configuration folder.
  [[ $apt_dir == /* ]] || apt_dir=$PWD/$apt_dir
  apt-get -q -o "Dir::Etc::SourceList=$apt_dir/sources.list" \
    -o "Dir::Etc::SourceParts=$apt_dir/parts" \
    -o "Dir::State=$apt_dir/state" -o "Dir::State::Lists=$apt_dir/lists" \
    -o "Dir::State::status=/var/lib/dpkg/status" -o "Dir::Cache=$apt_dir/cache" \
    -o "APT::Sandbox::User=root" "$@"
}

debian_source_fetch() {
  local apt_dir=$1
  shift
  debian_source_prepare "$apt_dir" &&
    debian_source_apt_get "$apt_dir" update >/dev/null &&
    debian_source_apt_get "$apt_dir" source "$@" >/dev/null
}
