#!/usr/bin/env bash
# Runs one compile through ccache: ccache_launcher.sh <ccache> <compiler> <arguments>...
#
# A precompiled header embeds the path of the build folder it was made in, so ccache,
# which hashes the header a compile uses, could never share such a compile between two
# checkouts. After making a precompiled header, this writes a checksum of the header's
# preprocessed text beside it; ccache hashes that instead. Everything the header's
# content depends on (the headers it includes, their macros, the flags) shows in that
# text or on the command line of the compiles that use it, which ccache hashes anyway.
set -euo pipefail

ccache=$1
shift
# A compile that uses a precompiled header is cached only when ccache is told that the
# header's macros and __DATE__/__TIME__ cannot change its output.
export CCACHE_SLOPPINESS=pch_defines,time_macros
export CCACHE_PCH_EXTSUM=true

output=
previous=
for argument in "$@"; do
  [[ $previous == -o ]] && output=$argument
  previous=$argument
done

if [[ $output != *.gch ]]; then
  exec "$ccache" "$@"
fi

"$ccache" "$@"

# The same command, preprocessing to standard output, without dependency files.
preprocess=()
skip=0
for argument in "$@"; do
  if ((skip)); then
    skip=0
    continue
  fi
  case $argument in
    -o | -MT | -MF | -MQ) skip=1 ;;
    -c | -MD | -MMD) ;;
    *) preprocess+=("$argument") ;;
  esac
done
"${preprocess[@]}" -E -P -o - | sha256sum > "$output.sum.tmp"
mv "$output.sum.tmp" "$output.sum"
