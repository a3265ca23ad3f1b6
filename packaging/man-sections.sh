#!/bin/sh
# Writes help2man's sections for a program: those written for it by hand,
# then, for a program with commands, each command's own --help with its
# options as a list. The commands are those that "PROGRAM --help" lists under
# "Subcommands:".
# Usage: man-sections.sh PROGRAM SECTIONS.h2m > ALL-SECTIONS.h2m
set -eu
program=$1
cat "$2"
name=$(basename "$program")
commands=$("$program" --help | awk '/^Subcommands:/ { on = 1; next } on && NF == 0 { exit } on { print $1 }')
[ -n "$commands" ] || exit 0

printf '\n[COMMANDS]\n'
for command in $commands; do
    printf '.SS "%s %s"\n' "$(echo "$name" | sed 's/-/\\-/g')" "$command"
    # A command's help: a summary, a usage line, then headed lists whose
    # entries are an option and, after two spaces or on the lines below, its
    # description. The exit statuses that end it are the program's, described
    # once.
    "$program" "$command" --help | awk '
        function roff(text) {
            gsub(/\\/, "\\e", text)
            gsub(/-/, "\\-", text)
            if (text ~ /^[.\047]/) text = "\\&" text
            return text
        }
        function trim(text) { sub(/^ +/, "", text); sub(/ +$/, "", text); return text }
        function paragraph() { if (pending) print ".PP"; pending = 0 }
        /^EXIT STATUS/ { exit }
        NF == 0 { pending = 1; next }
        /^Usage:/ { print ".PP"; pending = 0; print roff($0); next }
        /^[A-Z][A-Za-z ]*:$/ { print ".PP"; pending = 0; print "\\fI" $0 "\\fR"; next }
        /^  [^ ]/ {
            entry = substr($0, 3)
            gap = index(entry, "  ")
            print ".TP"
            if (gap == 0) { print "\\fB" roff(entry) "\\fR"; next }
            print "\\fB" roff(substr(entry, 1, gap - 1)) "\\fR"
            print roff(trim(substr(entry, gap)))
            next
        }
        /^   / { print roff(trim($0)); next }
        { paragraph(); print roff($0) }
    '
done
