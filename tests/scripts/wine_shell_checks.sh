#!/usr/bin/env bash
# What only a shell or a terminal sets up for ihex2sim.exe under Wine, as CTest runs it.
# Usage: wine_shell_checks.sh CHECK EXE SOURCE_DIR WINE... (WINE: the command that runs a
# Windows program, as the build's CMAKE_CROSSCOMPILING_EMULATOR)
#   closed_standard_output   --help and --version with standard output closed as a shell closes
#                            it: Wine then gives a handle no write goes to, which CreateProcessW
#                            cannot hand a test
#   streams_onto_the_input   standard streams a shell redirected onto the HEX file: Wine gives such
#                            handles no volume
#   console_under_a_terminal the console case of windows_test.exe (its second word: that
#                            executable) under script: Wine's console keeps the text written to it
#                            only on a terminal
set -euo pipefail
check=$1 exe=$2 source_dir=$3
shift 3
wine=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

case $check in
closed_standard_output)
  for option in --help --version; do
    if refusal=$("${wine[@]}" "$exe" "$option" 2>&1 >&-) ||
      [[ "$refusal" != "ihex2sim: (standard output): cannot write: "* ]]; then
      echo "ihex2sim.exe $option >&-: not refused: $refusal"
      exit 1
    fi
  done
  ;;
streams_onto_the_input)
  cp "$source_dir/examples/blink.hex" "$work/a.hex"
  for redirection in '- a.hex < a.hex' 'a.hex - >> a.hex' '- - < a.hex 1<>a.hex'; do
    refusal=$(cd "$work" && eval '"${wine[@]}" "$exe"' "$redirection" 2>&1 >/dev/null || true)
    if [[ "$refusal" != *"is the input file; not overwriting it" ]] ||
      ! cmp -s "$source_dir/examples/blink.hex" "$work/a.hex"; then
      echo "ihex2sim.exe $redirection: the input was not refused as the output: $refusal"
      exit 1
    fi
  done
  ;;
console_under_a_terminal)
  # exe is windows_test.exe here; Wine sees the report's folder on drive Z:.
  report=$work/console.xml
  command=$(printf '%q ' "${wine[@]}" "$exe" \
    --gtest_filter=windows.diagnostics_on_a_console_show_every_character "--gtest_output=xml:Z:$report")
  script -qec "$command" /dev/null > /dev/null < /dev/null
  if ! grep -q 'result="completed"' "$report" || grep -q '<failure' "$report"; then
    cat "$report"
    exit 1
  fi
  ;;
*)
  echo "unknown check: $check"
  exit 2
  ;;
esac
