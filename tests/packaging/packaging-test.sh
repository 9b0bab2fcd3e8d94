#!/usr/bin/env bash
# The installed layout and the Debian package: the desktop files validate,
# `cmake --install` puts every program, resource, desktop entry, icon, MIME
# type and manual page where the desktop and the programs look for them, the
# installed orv-render runs, and `cpack -G DEB` packs the same files with
# their library dependencies, the copyright and changelog Debian wants, and
# passes lintian. A check whose tool is missing is left out and named; the
# test is then reported as skipped (status 77) unless something failed.
#
# Usage: packaging-test.sh SOURCE_DIR BUILD_DIR "PROGRAM..." "MANUAL..."
set -euo pipefail

src=$1 build=$2
read -r -a programs <<<"$3"
read -r -a manuals <<<"$4"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

missing=()

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Whether the tool is here; notes it as missing otherwise.
have() {
    command -v "$1" >/dev/null && return 0
    missing+=("$1")
    return 1
}

# Runs a command that must succeed and print no error or warning.
clean() {
    local out
    if ! out=$("$@" 2>&1); then
        fail "$* failed: $out"
    elif grep -Eiq '(^|[^a-z])(error|warning)' <<<"$out"; then
        fail "$* complained: $out"
    fi
}

expect_file() {
    [[ -f $1 ]] || fail "missing $1"
}

# --- The desktop files as they are in the source --------------------------
if have desktop-file-validate; then
    for entry in "$src"/packaging/*.desktop; do
        clean desktop-file-validate "$entry"
    done
fi
if have appstreamcli; then
    clean appstreamcli validate --no-net "$src"/packaging/*.metainfo.xml
fi

# --- cmake --install into a temporary prefix --------------------------------
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"

files=()
for p in "${programs[@]}"; do files+=("bin/$p"); done
for m in "${manuals[@]}"; do files+=("share/man/man1/$m.1"); done
files+=(
    "share/orvana/ORV.html"
    "share/orvana/Examples.orv"
    "share/applications/org.kelvane.Orvana.desktop"
    "share/applications/org.kelvane.Orvana.Pen.desktop"
    "share/icons/hicolor/scalable/apps/org.kelvane.Orvana.svg"
    "share/icons/hicolor/scalable/apps/org.kelvane.Orvana.Pen.svg"
    "share/mime/packages/orvana.xml"
    "share/metainfo/org.kelvane.Orvana.metainfo.xml"
    "share/orvana/screenshots/generator.png"
    "share/doc/orvana/copyright"
    "share/doc/orvana/changelog.gz"
)
# Every shipped resource, including those added after this test was written.
for r in "$src"/resources/*.orv "$src"/resources/*.html; do
    files+=("share/orvana/$(basename "$r")")
done
for f in "${files[@]}"; do expect_file "$prefix/$f"; done
# Every installed program has its manual page.
for p in "$prefix"/bin/*; do
    expect_file "$prefix/share/man/man1/$(basename "$p").1"
done
for m in "$prefix"/share/man/man1/*.1; do
    warnings=$(man --warnings -l "$m" 2>&1 >/dev/null) || fail "man cannot show $m"
    [[ -z $warnings ]] || fail "$m: $warnings"
done

# Each desktop entry starts an installed program and names an installed icon.
for entry in "$prefix"/share/applications/*.desktop; do
    exec_program=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    expect_file "$prefix/share/icons/hicolor/scalable/apps/$icon.svg"
    if [[ " ${programs[*]} " == *" $exec_program "* ]]; then
        expect_file "$prefix/bin/$exec_program"
    fi
done

# The AppStream data lists a screenshot, and each it lists is the picture
# the package installs (AppStream takes web addresses only, so the name is
# compared).
shots=$(sed -n 's|.*<image[^>]*>[^<]*/\([^/<]*\)</image>.*|\1|p' "$prefix/share/metainfo/org.kelvane.Orvana.metainfo.xml")
[[ -n $shots ]] || fail "the AppStream data lists no screenshot"
for shot in $shots; do expect_file "$prefix/share/orvana/screenshots/$shot"; done

# The MIME types compile, and the file names map to them.
have update-mime-database && clean update-mime-database "$prefix/share/mime"
grep -q ':application/x-orvana-preset:\*\.orv$' "$prefix/share/mime/globs2" || fail "*.orv is not a preset"
grep -q ':application/x-orvana-script:\*\.ovs$' "$prefix/share/mime/globs2" || fail "*.ovs is not a script"
grep -q '^MimeType=application/x-orvana-preset;' "$prefix/share/applications/org.kelvane.Orvana.desktop" \
    || fail "orv does not open presets"
grep -q '^MimeType=application/x-orvana-script;' "$prefix/share/applications/org.kelvane.Orvana.Pen.desktop" \
    || fail "orvpen does not open scripts"

# The installed orv-render runs from the prefix alone.
render=$prefix/bin/orv-render
[[ $("$render" --version) == "orv-render (Orvana) "* ]] || fail "orv-render --version"
XDG_CONFIG_HOME=$work/config "$render" "$prefix/share/orvana/Examples.orv" --memory 1 -o "$work/m1.wav" \
    || fail "the installed orv-render cannot render the installed examples"
[[ $(head -c 4 "$work/m1.wav" 2>/dev/null) == RIFF ]] || fail "no WAVE file from the installed orv-render"

# --- The Debian package -----------------------------------------------------
if ! (cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/deb" >"$work/cpack.log" 2>&1); then
    fail "cpack failed: $(cat "$work/cpack.log")"
else
    debs=("$work"/deb/orvana_*_*.deb)
    deb=${debs[0]}
    [[ $(basename "$deb") == "orvana_$(dpkg-deb -f "$deb" Version)_$(dpkg --print-architecture).deb" ]] \
        || fail "package file name $(basename "$deb")"
    [[ $(dpkg-deb -f "$deb" Package) == orvana ]] || fail "package name"
    [[ $(dpkg-deb -f "$deb" Description) == *"from the command line; orv-measure plays"* ]] \
        || fail "package description: $(dpkg-deb -f "$deb" Description)"
    depends=$(dpkg-deb -f "$deb" Depends)
    for d in libc6 libstdc++6 libasound2 libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins; do
        [[ ", $depends," == *", $d "* || ", $depends," == *", $d,"* ]] || fail "package does not depend on $d: $depends"
    done
    listed=$(dpkg-deb -c "$deb" | sed -E 's/^([^ ]+ +){5}//')
    for f in "${files[@]}"; do
        # Debian keeps manual pages compressed.
        [[ $f == share/man/* ]] && f=$f.gz
        grep -qx "\./usr/$f" <<<"$listed" || fail "package lacks /usr/$f"
    done
    if grep -E '^\./usr/share/man/.*[^z]$' <<<"$listed" | grep -v '/$'; then
        fail "package holds uncompressed manual pages"
    fi
    # The files as installed: the copyright in Debian's machine-readable
    # form, and the desktop and AppStream files as the desktop reads them.
    dpkg-deb -x "$deb" "$work/root"
    head -n 1 "$work/root/usr/share/doc/orvana/copyright" \
        | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
        || fail "the copyright file is not machine-readable"
    grep -q '^License: GPL-3+$' "$work/root/usr/share/doc/orvana/copyright" || fail "copyright names no GPL-3+"
    if have desktop-file-validate; then
        for entry in "$work"/root/usr/share/applications/*.desktop; do
            clean desktop-file-validate "$entry"
        done
    fi
    if have appstreamcli; then
        clean appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml
    fi
    # Debian's own checks: no error and no warning, pedantic ones included
    # (those are shown, not failed).
    if have lintian; then
        lintian_out=$(lintian --pedantic --tag-display-limit 0 "$deb" 2>&1) || true
        if grep -E '^[EW]: ' <<<"$lintian_out"; then fail "lintian reports errors or warnings"; fi
        grep -E '^[IP]: ' <<<"$lintian_out" || true
    fi
    # Nothing of the build or the tests slips into the package.
    if grep -E '/(test_|bench_)|\.a$|/include/' <<<"$listed"; then fail "package holds build files"; fi
    # Installable here: every dependency resolves on this Debian.
    if command -v apt-get >/dev/null; then
        apt-get install -s "$deb" >"$work/apt.log" 2>&1 || fail "apt-get cannot install it: $(cat "$work/apt.log")"
    fi
fi

[[ $failures -gt 0 ]] && exit 1
if [[ ${#missing[@]} -gt 0 ]]; then
    echo "SKIPPED: checks need ${missing[*]} (./build.sh installs them)"
    exit 77
fi
echo "packaging: all checks passed"
