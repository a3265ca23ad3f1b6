#!/bin/bash
# The bash completion of quendle-cli: what it offers for a table of command
# lines, and that its commands and options are those that quendle-cli's own
# --help lists, so that an option added to the program is not forgotten here.
# Usage: completion-check.sh COMPLETION-FILE QUENDLE-CLI
set -u
export LC_ALL=C
completion=$1
program=$(realpath "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failed=0

# shellcheck source=/dev/null
. /usr/share/bash-completion/bash_completion
# shellcheck source=/dev/null
. "$completion"
# Set by the completion file.
# shellcheck disable=SC2154
commands_known=$_quendle_cli_commands

# The sorted words offered for a command line; its last word is the one
# completed ("" for a new word). Bash hands "--kind=" over as three words,
# "--kind", "=" and "".
offered() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_LINE=${COMP_LINE// = /=}
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _quendle_cli
    printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {
    want=$1
    shift
    got=$(offered quendle-cli "$@")
    if [ "$got" != "$want" ]; then
        echo "quendle-cli $*|: offered \"$got\", expected \"$want\""
        failed=1
    fi
}

cd "$scratch" || exit 1
touch a.vox B.VOX c.wav notes.txt song.flac speech.MP3
mkdir prompts

expect "convert decode detect encode play record" ""
expect "decode detect" de
expect "--help --version -V -h" -
expect "--arith --bits --help --jobs --kind --manifest --order --out-dir --output --quiet --rate --recursive --skip-existing --strict" decode --
expect "$(nproc)" encode --jobs ""
expect "vox vox-alaw vox-mulaw vox-pcm wav wav-alaw wav-mulaw wav8" convert --to ""
expect "wav-alaw wav-mulaw" convert -t wav-
expect "11025 16000 22050 44100 48000 6000 8000" convert --in-rate ""
expect "--telephone --to --trim" convert --t
expect "B.VOX a.vox c.wav prompts song.flac speech.MP3" convert --level -26 ""
expect "B.VOX a.vox c.wav prompts" convert -o ""
expect "--kind" decode --k
expect "adpcm alaw auto mulaw pcm" decode --kind ""
expect "pcm" decode -k p
expect "adpcm alaw auto mulaw pcm" decode --kind = ""
expect "adpcm alaw auto mulaw pcm" play --kind ""
expect "auto high low" decode --order ""
expect "auto product reference" decode --arith ""
expect "product reference" encode --arith ""
expect "16 8" decode --bits ""
expect "B.VOX a.vox prompts" decode ""
expect "B.VOX a.vox prompts" detect ""
expect "c.wav prompts" encode ""
expect "B.VOX a.vox c.wav prompts" play --rate 8000 ""
expect "B.VOX a.vox prompts" record -s 10 ""
expect "c.wav prompts" decode -o ""
expect "B.VOX a.vox prompts" encode --output ""
expect "prompts" decode --out-dir ""
expect "null" play --device n
expect "" record --seconds ""
expect "--help --json --recursive -R -h" detect -

# Every command and option that --help lists, and no other.
words_of() { tr ' ' '\n' | grep . | sort | tr '\n' ' '; }
listed_options() {
    "$program" "$@" --help | awk '/^Options:/ { on = 1; next } on && NF == 0 { exit }
        on && /^  -/ { n = split($1, names, ","); for (i = 1; i <= n; i++) print names[i] }'
}
listed_commands=$("$program" --help | awk '/^Subcommands:/ { on = 1; next }
    on && NF == 0 { exit } on { print $1 }')
if [ "$(echo "$listed_commands" | words_of)" != "$(echo "$commands_known" | words_of)" ]; then
    echo "commands: --help lists $(echo "$listed_commands" | words_of), the completion has $commands_known"
    failed=1
fi
for command in "" $listed_commands; do
    listed=$(listed_options ${command:+"$command"} | words_of)
    known=$(_quendle_cli_options "$command" | words_of)
    if [ "$listed" != "$known" ]; then
        echo "options of \"$command\": --help lists $listed, the completion has $known"
        failed=1
    fi
done
[ "$failed" -eq 0 ] && echo "completion: every case offers what it should"
exit "$failed"
