# shellcheck shell=bash
# Sourced first by every set-up, build, test and benchmark script: the script stops at the first
# command that fails, also inside a function, a subshell or a command substitution, and says which
# script, line and command it was, so that no script ends without a word.
set -eEuo pipefail
trap 'echo "${BASH_SOURCE[0]:-$0}: line $LINENO: \"$BASH_COMMAND\" failed with exit status $?" >&2' ERR
