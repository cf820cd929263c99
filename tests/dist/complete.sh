#!/usr/bin/env bash
# Prints, one a line, what bash's Tab offers for the command line given, as a user's shell would
# with bash-completion loaded. Usage: complete.sh <completion script> <word>... (the last one is
# the word being completed, "" for a new word).
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
shift
COMP_WORDS=(sorvex-cli "$@")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE="${COMP_WORDS[*]}"
COMP_POINT=${#COMP_LINE}
_sorvex_cli
printf '%s\n' "${COMPREPLY[@]}"
