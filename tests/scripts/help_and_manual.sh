#!/usr/bin/env bash
# Holds a program's --help and its manual page to each other, whatever options they come to have.
# Usage: help_and_manual.sh options|width PROGRAM MANUAL
#   options  the options --help lists and those of the manual's OPTIONS section are the same, in
#            the same order, each with the same short letter and value name
#   width    --help, and the manual as groff renders it for a terminal, fit 80 columns
set -euo pipefail
check=$1 program=$2 manual=$3

# "-v --verbose", "--base ADDR": one line for each option (its value name in capitals), from
# lines that start with it: "-v, --verbose ...", "--strict ..." or "--base ADDR, --base=ADDR".
option_lines() {
  sed -nE -e 's/^(-([a-zA-Z]), )?--([a-z][a-z0-9-]*)[ =]([A-Za-z][A-Za-z0-9_]*)($|[ ,].*)/\2|--\3|\4/p' -e t \
    -e 's/^(-([a-zA-Z]), )?--([a-z][a-z0-9-]*)($|[ ,].*)/\2|--\3|/p' |
    awk -F'|' '{ print ($1 == "" ? "" : "-" $1 " ") $2 ($3 == "" ? "" : " " toupper($3)) }'
}

# The --help lines that start an option: the option at column 3 (with a letter) or column 7.
help_options() {
  "$program" --help | sed -nE 's/^  (-[a-zA-Z], --)/\1/p; s/^      (--[a-z])/\1/p' | option_lines
}

# The line after each .TP of the OPTIONS section, its font macro and escapes taken away: .B
# joins its arguments with spaces, .BR, .BI and the like without.
manual_options() {
  awk '
    /^\.SH / { in_options = ($0 ~ /^\.SH "?OPTIONS"?$/); next }
    in_options && /^\.TP/ { tagged = 1; next }
    in_options && tagged {
      tagged = 0
      macro = $1
      rest = substr($0, length(macro) + 2)
      joiner = (macro == ".B" || macro == ".I") ? " " : ""
      text = ""; first = 1
      while (length(rest) > 0) {
        sub(/^ +/, "", rest)
        if (rest == "") break
        if (substr(rest, 1, 1) == "\"") {
          end = index(substr(rest, 2), "\"")
          word = substr(rest, 2, end - 1); rest = substr(rest, end + 2)
        } else {
          end = index(rest, " ")
          if (end == 0) { word = rest; rest = "" } else { word = substr(rest, 1, end - 1); rest = substr(rest, end) }
        }
        text = text (first ? "" : joiner) word; first = 0
      }
      gsub(/\\f[BIRP]/, "", text)
      gsub(/\\-/, "-", text)
      gsub(/\\&/, "", text)
      print text
    }
  ' "$manual" | option_lines
}

case $check in
options)
  in_help=$(help_options)
  in_manual=$(manual_options)
  [ -n "$in_help" ] || { echo "$program --help lists no option"; exit 1; }
  if [ "$in_help" != "$in_manual" ]; then
    echo "the options of $program --help (<) and of $manual (>) differ:"
    diff <(printf '%s\n' "$in_help") <(printf '%s\n' "$in_manual") || true
    exit 1
  fi
  printf '%s\n' "$in_help"
  ;;
width)
  status=0
  wide=$("$program" --help | awk 'length > 80 { print length ": " $0 }')
  [ -z "$wide" ] || { echo "$program --help is wider than 80 columns:"; echo "$wide"; status=1; }
  if command -v groff >/dev/null; then
    wide=$(LC_ALL=C groff -man -Tascii -P-cbou "$manual" 2>/dev/null | awk 'length > 80 { print length ": " $0 }')
    [ -z "$wide" ] || { echo "$manual, rendered, is wider than 80 columns:"; echo "$wide"; status=1; }
  else
    echo "groff is not installed: the width of $manual is not checked"
  fi
  exit $status
  ;;
esac
