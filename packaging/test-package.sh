#!/usr/bin/env bash
# Makes the Debian package from what is built (nothing is compiled here),
# unpacks it into a scratch folder and checks what a user gets: the runtime
# dependencies, programs that start, manual pages that format, a bash
# completion that completes, a valid desktop entry with its icon; and, where
# lintian is installed, that Debian's checks find no error.
# Usage: test-package.sh CPACK BUILD_DIR VERSION GUI(ON|OFF)
set -uo pipefail
cpack=$1 build=$2 version=$3 gui=$4

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

if ! "$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    echo "FAIL: cpack could not make the package" >&2
    exit 1
fi
debs=("$work"/out/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    echo "FAIL: expected one .deb, found: ${debs[*]}" >&2
    exit 1
fi
deb=${debs[0]}
root=$work/root
dpkg-deb -x "$deb" "$root"

# Debian's own checks: an error fails, warnings are shown.
if command -v lintian >/dev/null; then
    if lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
        grep '^W: ' "$work/lintian.log"
    else
        fail "lintian found errors: $(cat "$work/lintian.log")"
    fi
else
    echo "lintian is not installed: Debian's checks are skipped" >&2
fi

# A manual page formats without a warning; its text goes to $work/NAME.txt.
format_manual() {
    local name=$1
    local page=$root/usr/share/man/man1/$name.1.gz
    if [ ! -f "$page" ]; then
        fail "no manual page at usr/share/man/man1/$name.1.gz"
        return 1
    fi
    if ! MANWIDTH=80 man --warnings=w -l "$page" >"$work/$name.txt" 2>"$work/$name.err"; then
        fail "man could not format the manual page of $name"
        return 1
    fi
    [ -s "$work/$name.err" ] && fail "man warned about $name's page: $(cat "$work/$name.err")"
    return 0
}

# Dependencies: the shared libraries the programs link, and the embedded engine.
depends=$(dpkg-deb -f "$deb" Depends)
needed=(libfbclient2 firebird3.0-server-core)
[ "$gui" = ON ] && needed+=(libqt6widgets6)
for package in "${needed[@]}"; do
    grep -Eq "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
# apt could install it here: every dependency, with its version, is one this Debian has.
apt-get -s install "$deb" >"$work/apt.log" 2>&1 || fail "apt cannot install it: $(cat "$work/apt.log")"

# Only the two programs go to bin; test and benchmark programs stay out.
programs=$(ls "$root/usr/bin" | tr '\n' ' ')
expected="zqpump "
[ "$gui" = ON ] && expected="zqdatapump zqpump "
[ "$programs" = "$expected" ] || fail "usr/bin holds '$programs', expected '$expected'"
for program in "$root"/usr/bin/*; do
    missing=$(ldd "$program" | grep "not found")
    [ -z "$missing" ] || fail "$(basename "$program") lacks libraries: $missing"
done

zqpump=$root/usr/bin/zqpump
out=$("$zqpump" --version 2>&1) || fail "zqpump --version failed: $out"
[ "$out" = "zqpump $version" ] || fail "zqpump --version printed '$out'"
help=$("$zqpump" --help) || fail "zqpump --help failed"
options=$(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u)
[ -n "$options" ] || fail "zqpump --help lists no options"

# zqpump's manual page lists every option and the environment.
if format_manual zqpump; then
    for word in $options ISC_USER ISC_PASSWORD XDG_STATE_HOME "EXIT STATUS" EXAMPLES; do
        grep -qF -- "$word" "$work/zqpump.txt" || fail "zqpump's manual page lacks $word"
    done
fi

# The completion, called as bash calls it: the words typed, the cursor in the last.
completion=$root/usr/share/bash-completion/completions/zqpump
complete_words() {
    bash --norc --noprofile -c 'source "$1" && shift && COMP_WORDS=("$@") &&
        COMP_CWORD=$(($# - 1)) && _zqpump && printf "%s\n" "${COMPREPLY[@]}" | sort' \
        _ "$completion" "$@"
}
expect_completion() {
    local expected=$1
    shift
    local got
    got=$(complete_words "$@" 2>&1)
    [ "$got" = "$expected" ] || fail "completing '$*' gave '$got', expected '$expected'"
}
if [ -f "$completion" ]; then
    registered=$(bash --norc --noprofile -c 'source "$1" && complete -p zqpump' _ "$completion")
    [ "$registered" = "complete -o filenames -F _zqpump zqpump" ] ||
        fail "the completion registered '$registered'"
    mkdir -p "$work/files/folder"
    touch "$work/files/file.fdb"
    expect_completion "$options" zqpump --
    expect_completion "--transfer" zqpump a.fdb --tra
    expect_completion $'auto\nblocks\nrows\nserver' zqpump --transfer ""
    expect_completion "blocks" zqpump --transfer = b
    expect_completion "" zqpump -u ""
    expect_completion $'--log\n--log-ddl\n--log-dml' zqpump --log
    expect_completion "$work/files/file.fdb" zqpump --log "$work/files/fi"
    expect_completion "$work/files/folder" zqpump --journal-dir "$work/files/"
    expect_completion "$work/files/file.fdb"$'\n'"$work/files/folder" zqpump "$work/files/"
else
    fail "no completion at usr/share/bash-completion/completions/zqpump"
fi

if [ "$gui" = ON ]; then
    if format_manual zqdatapump; then
        for word in "zqdatapump $version" SOURCE TARGET LOG --version --help "EXIT STATUS"; do
            grep -qF -- "$word" "$work/zqdatapump.txt" || fail "zqdatapump's manual page lacks $word"
        done
    fi
    desktop=$root/usr/share/applications/zqdatapump.desktop
    if [ -f "$desktop" ]; then
        # Hints count too: one about Categories means menus may not list it.
        if ! desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || [ -s "$work/desktop.log" ]; then
            fail "the desktop entry is not clean: $(cat "$work/desktop.log")"
        fi
        exec_line=$(sed -n 's/^Exec=//p' "$desktop")
        [ -x "$root/usr/bin/${exec_line%% *}" ] || fail "the desktop entry starts '$exec_line'"
        icon=$(sed -n 's/^Icon=//p' "$desktop")
        [ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] ||
            fail "no icon '$icon' in usr/share/icons/hicolor/scalable/apps"
    else
        fail "no desktop entry at usr/share/applications/zqdatapump.desktop"
    fi
fi

[ "$failures" -eq 0 ] && echo "The package $(basename "$deb") installs and works."
exit $((failures > 0))
