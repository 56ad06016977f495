#!/usr/bin/env bash
# scripts/debian-source.sh over sample apt configurations: the exact lists it
# gives apt, the Sources indexes apt itself reads from them, the message when
# nothing is usable, the override, and a fetch from a local archive.
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
. "$repo/scripts/debian-source.sh"
command -v apt-get >/dev/null || {
  echo "skipped: apt-get is not installed"
  exit 77
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
case_name=

fail() {
  echo "FAIL [$case_name]: $*" >&2
  failures=$((failures + 1))
}

# new_case NAME: an empty apt root ($root) and a private apt folder ($apt).
new_case() {
  case_name=$1
  root=$tmp/$1/etc-apt
  apt=$tmp/$1/apt
  mkdir -p "$root/sources.list.d"
}

# expect_file FILE: FILE (missing meaning empty) holds exactly stdin.
expect_file() {
  local expected actual=
  expected=$(cat)
  [ -f "$1" ] && actual=$(cat "$1")
  [ "$actual" = "$expected" ] ||
    fail "${1#"$tmp"/} differs:"$'\n'"--- expected"$'\n'"$expected"$'\n'"--- actual"$'\n'"$actual"
}

# expect_sources: the Sources indexes apt reads from $apt, sorted, are stdin.
expect_sources() {
  local expected actual
  expected=$(cat)
  actual=$(debian_source_apt_get "$apt" indextargets --no-release-info \
    --format "\$(DESCRIPTION)" 'Created-By: Sources' 2>&1 | LC_ALL=C sort) ||
    fail "apt-get indextargets failed: $actual"
  [ "$actual" = "$expected" ] ||
    fail "apt reads other indexes:"$'\n'"--- expected"$'\n'"$expected"$'\n'"--- actual"$'\n'"$actual"
}

prepare() {
  KALVORIN_APT_ROOT=$root debian_source_prepare "$apt" 2>"$tmp/stderr" || fail "prepare failed: $(cat "$tmp/stderr")"
}

# deb822: several files and stanzas, a URI list spanning two lines, an
# embedded key, binary-only fields, duplicates, and entries apt does not use.
new_case deb822
cat >"$root/sources.list.d/archive.sources" <<'EOF'
# The archive and its updates.
Types: deb
URIs: http://mirror.example/debian
 http://mirror2.example/debian
Suites: stable stable-updates
# Only the free components.
Components: main contrib
Architectures: amd64 i386
Signed-By: /usr/share/keyrings/example-archive.gpg

Types: deb
URIs: http://disabled.example/debian
Suites: stable
Components: main
Enabled: no

# Types: deb
# URIs: http://commented.example/debian
# Suites: stable
# Components: main

Types: deb
URIs: cdrom:[Sample Disc, Binary:1]/
Suites: stable
Components: main
EOF
# The same entry for binary and source packages, with an embedded key.
security='URIs: http://security.example/debian-security
Suites: stable-security
Components: main
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZXhhbXBsZRYJKwYBBAHaRw8BAQdAc2FtcGxlIGtleSBmb3IgdGVzdHMgb25seQ
 =Zm9v
 -----END PGP PUBLIC KEY BLOCK-----'
printf 'Types: deb\nLanguages-Add: fr\n%s\n\nTypes: deb-src\n%s\n' "$security" "$security" \
  >"$root/sources.list.d/security.sources"
printf 'Types: deb\nURIs: http://farm.example/debian\nSuites: stable\nComponents: main\n' \
  >"$root/sources.list.d/farm.sources.disabled-by-farm"
echo 'deb http://farm.example/debian stable main' >"$root/sources.list.d/farm.list.disabled-by-farm"
prepare
expect_file "$apt/parts/machine.sources" <<EOF
Types: deb-src
URIs: http://mirror.example/debian http://mirror2.example/debian
Suites: stable stable-updates
Components: main contrib
Signed-By: /usr/share/keyrings/example-archive.gpg

Types: deb-src
$security
EOF
expect_file "$apt/sources.list" </dev/null
expect_sources <<'EOF'
http://mirror.example/debian stable-updates/contrib Sources
http://mirror.example/debian stable-updates/main Sources
http://mirror.example/debian stable/contrib Sources
http://mirror.example/debian stable/main Sources
http://mirror2.example/debian stable-updates/contrib Sources
http://mirror2.example/debian stable-updates/main Sources
http://mirror2.example/debian stable/contrib Sources
http://mirror2.example/debian stable/main Sources
http://security.example/debian-security stable-security/main Sources
EOF

# One-line: options kept or left out, comments, a deb and deb-src pair, a
# flat archive, and lines apt could not use.
new_case one-line
cat >"$root/sources.list" <<'EOF'
# deb http://commented.example/debian oldstable main
deb [arch=amd64 signed-by=/usr/share/keyrings/example-archive.gpg] http://mirror.example/debian stable main contrib # the archive
deb-src [ signed-by=/usr/share/keyrings/example-archive.gpg arch=amd64 ]	http://mirror.example/debian  stable main contrib
deb cdrom:[Sample Disc, Binary:1]/ stable main
deb http://security.example/debian-security stable-security main
deb [signed-by=/usr/share/keyrings/example-archive.gpg http://unclosed.example/debian stable main
deb http://nosuite.example/debian
EOF
echo 'deb [trusted=yes lang=fr] file:/srv/mirror ./' >"$root/sources.list.d/local.list"
prepare
expect_file "$apt/sources.list" <<'EOF'
deb-src [signed-by=/usr/share/keyrings/example-archive.gpg] http://mirror.example/debian stable main contrib
deb-src http://security.example/debian-security stable-security main
deb-src [trusted=yes] file:/srv/mirror ./
EOF
expect_file "$apt/parts/machine.sources" </dev/null
expect_sources <<'EOF'
file:/srv/mirror ./ Sources
http://mirror.example/debian stable/contrib Sources
http://mirror.example/debian stable/main Sources
http://security.example/debian-security stable-security/main Sources
EOF

# Both forms on one machine.
new_case both
echo 'deb http://mirror.example/debian stable main' >"$root/sources.list"
printf 'Types: deb\nURIs: http://security.example/debian-security\nSuites: stable-security\nComponents: main\n' \
  >"$root/sources.list.d/security.sources"
prepare
expect_sources <<'EOF'
http://mirror.example/debian stable/main Sources
http://security.example/debian-security stable-security/main Sources
EOF

# The archive named by KALVORIN_DEBIAN_MIRROR replaces the machine's sources.
case_name=override
KALVORIN_APT_ROOT=$tmp/both/etc-apt KALVORIN_DEBIAN_MIRROR=http://override.example/debian \
  debian_source_prepare "$apt" 2>"$tmp/stderr" || fail "prepare failed: $(cat "$tmp/stderr")"
grep -Eq '^deb-src (\[signed-by=[^]]*\] )?http://override.example/debian [a-z]+ main$' "$apt/sources.list" ||
  fail "sources.list is: $(cat "$apt/sources.list")"
expect_file "$apt/parts/machine.sources" </dev/null
rc=0
KALVORIN_DEBIAN_MIRROR='http://override.example/debian stable' debian_source_prepare "$apt" 2>"$tmp/stderr" || rc=$?
if [ "$rc" != 1 ] || ! grep -q 'not an archive URL' "$tmp/stderr"; then
  fail "a URL with a space is taken (rc $rc)"
fi

# Nothing usable: the lists of an earlier run are gone and the message says
# what to configure.
nothing_usable() {
  local rc=0
  KALVORIN_APT_ROOT=$root debian_source_prepare "$apt" 2>"$tmp/stderr" || rc=$?
  [ "$rc" = 1 ] || fail "prepare returned $rc"
  if ! grep -q "KALVORIN_DEBIAN_MIRROR" "$tmp/stderr" || ! grep -qF "$root/sources.list.d" "$tmp/stderr"; then
    fail "message: $(cat "$tmp/stderr")"
  fi
  expect_file "$apt/sources.list" </dev/null
  expect_file "$apt/parts/machine.sources" </dev/null
}
new_case empty
apt=$tmp/deb822/apt
nothing_usable
new_case unusable
apt=$tmp/one-line/apt
printf '# deb http://commented.example/debian stable main\n\n' >"$root/sources.list"
printf 'Types: deb\nURIs: http://disabled.example/debian\nSuites: stable\nComponents: main\nEnabled: no\n' \
  >"$root/sources.list.d/disabled.sources"
printf 'Types: rpm\nURIs: http://other.example/rpm\nSuites: stable\nComponents: main\n' \
  >"$root/sources.list.d/other.sources"
cp "$tmp/deb822/etc-apt/sources.list.d/farm.sources.disabled-by-farm" "$root/sources.list.d/"
nothing_usable

# A fetch through each form, from a local archive holding one source package.
if command -v dpkg-source >/dev/null && command -v dpkg-scansources >/dev/null; then
  archive=$tmp/archive
  package=$tmp/package/kalvorin-sample-1.0
  mkdir -p "$package/debian/source" "$archive"
  echo '3.0 (native)' >"$package/debian/source/format"
  printf 'Source: kalvorin-sample\nMaintainer: Test <test@mirror.example>\n\nPackage: kalvorin-sample\nArchitecture: all\nDescription: sample\n sample\n' \
    >"$package/debian/control"
  printf 'kalvorin-sample (1.0) unstable; urgency=low\n\n  * Sample.\n\n -- Test <test@mirror.example>  Mon, 01 Jan 2024 00:00:00 +0000\n' \
    >"$package/debian/changelog"
  echo 'fetched through the machine'"'"'s sources' >"$package/README"
  (cd "$archive" && dpkg-source -b "$package" >/dev/null 2>&1 && dpkg-scansources . >Sources 2>/dev/null &&
    printf 'Date: %s\nSHA256:\n %s %s Sources\n' "$(date -Ru)" "$(sha256sum Sources | cut -d' ' -f1)" \
      "$(stat -c %s Sources)" >Release) || fail "the sample archive could not be made"
  new_case fetch-one-line
  echo "deb [trusted=yes] file:$archive ./" >"$root/sources.list"
  new_case fetch-deb822
  printf 'Types: deb\nURIs: file:%s\nSuites: ./\nTrusted: yes\n' "$archive" >"$root/sources.list.d/local.sources"
  for case_name in fetch-one-line fetch-deb822; do
    root=$tmp/$case_name/etc-apt
    mkdir -p "$tmp/$case_name/out"
    (cd "$tmp/$case_name/out" &&
      KALVORIN_APT_ROOT=$root debian_source_fetch "$tmp/$case_name/apt" kalvorin-sample=1.0) \
      2>"$tmp/stderr" || fail "fetch failed: $(cat "$tmp/stderr")"
    grep -qs "machine's sources" "$tmp/$case_name/out/kalvorin-sample-1.0/README" ||
      fail "the package was not unpacked: $(ls "$tmp/$case_name/out")"
  done
else
  echo "fetch from a local archive skipped: dpkg-dev is not installed"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "debian-source: all cases pass"
