#!/bin/sh
# Puts assets of an archive written by backup_tarnwick.sh back in place.
#
# Usage: restore_tarnwick.sh ARCHIVE
# TARNWICK_BACKUP_COMPONENTS_FILE: the components to restore, one a line.
# TARNWICK_BACKUP_ASSETS_FILE: the manifest's ASSET rows without their first
# field, "<component>\t<file|dir>\t<member>\t<target>"; only rows of the
# listed components are restored.
#
# Every row is checked before anything is written: the member is a relative
# path without "..", and the target is "~" or "~/<path>" without "..", so a
# restore writes only below the home folder. Each member is extracted over its
# target with tar's defaults: files in the archive replace those on disk, and
# what the archive does not hold stays. Missing parent folders are created
# owner-only.
#
# POSIX sh with the options GNU and BSD tools share; never prompts.
set -u
umask 077

TAB=$(printf '\t')

fail() {
  printf 'restore failed: %s\n' "$*" >&2
  exit 1
}

work=''
cleanup() {
  if [ -n "$work" ]; then rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

is_component() {
  case $1 in config | skills | workspace | sessions | credentials) return 0 ;; esac
  return 1
}

tab_count() {
  _tabs=$(printf '%s' "$1" | tr -cd '\t')
  echo "${#_tabs}"
}

# The number of non-empty segments of a relative path.
segments() {
  _rest=$1
  _count=0
  while [ -n "$_rest" ]; do
    case $_rest in
      */*) _seg=${_rest%%/*}; _rest=${_rest#*/} ;;
      *) _seg=$_rest; _rest='' ;;
    esac
    if [ -n "$_seg" ]; then _count=$((_count + 1)); fi
  done
  echo "$_count"
}

# Sets component, kind, member and target from one asset row.
split_row() {
  component=${1%%"$TAB"*}
  _rest=${1#*"$TAB"}
  kind=${_rest%%"$TAB"*}
  _rest=${_rest#*"$TAB"}
  member=${_rest%%"$TAB"*}
  target=${_rest#*"$TAB"}
}

has_parent_segment() {
  case /$1/ in */../*) return 0 ;; esac
  return 1
}

archive=${1:-}
components_file=${TARNWICK_BACKUP_COMPONENTS_FILE:-}
assets_file=${TARNWICK_BACKUP_ASSETS_FILE:-}
[ -n "$archive" ] || fail "no archive given"
[ -f "$archive" ] && [ -r "$archive" ] || fail "cannot read archive '$archive'"
[ -n "$components_file" ] || fail "TARNWICK_BACKUP_COMPONENTS_FILE is not set"
[ -n "$assets_file" ] || fail "TARNWICK_BACKUP_ASSETS_FILE is not set"
[ -f "$components_file" ] && [ -r "$components_file" ] || fail "cannot read components file '$components_file'"
[ -f "$assets_file" ] && [ -r "$assets_file" ] || fail "cannot read assets file '$assets_file'"
case ${HOME:-} in /*) ;; *) fail "HOME is not an absolute path" ;; esac
home=${HOME%/}

wanted=' '
while IFS= read -r line || [ -n "$line" ]; do
  is_component "$line" || fail "unknown component '$line' in '$components_file'"
  case $wanted in *" $line "*) ;; *) wanted="$wanted$line " ;; esac
done <"$components_file"

# Every row is checked before anything is written.
while IFS= read -r line || [ -n "$line" ]; do
  [ "$(tab_count "$line")" -eq 3 ] || fail "asset line '$line' does not have 4 tab-separated fields"
  split_row "$line"
  is_component "$component" || fail "unknown component '$component' in '$assets_file'"
  case $kind in file | dir) ;; *) fail "unknown asset kind '$kind' in '$assets_file'" ;; esac
  case $member in
    '' | /*) fail "member '$member' of target '$target' is not a relative path" ;;
  esac
  if has_parent_segment "$member"; then fail "member '$member' of target '$target' leaves the archive folder"; fi
  case $target in
    '~') [ "$kind" = dir ] || fail "target '$target' must be a folder" ;;
    '~/'?*)
      if has_parent_segment "${target#'~/'}"; then fail "target '$target' leaves the home folder"; fi
      # A file lands in its target's folder under the member's own name.
      if [ "$kind" = file ] && [ "${member##*/}" != "${target##*/}" ]; then
        fail "member '$member' does not match target '$target'"
      fi
      ;;
    *) fail "target '$target' is outside the home folder" ;;
  esac
done <"$assets_file"

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-restore.XXXXXX") || fail "cannot create a working folder"
tar -tzf "$archive" >"$work/listing" || fail "cannot list archive '$archive'"
top=''
while IFS= read -r entry || [ -n "$entry" ]; do
  case $entry in
    */manifest.tsv) top=${entry%/manifest.tsv}; break ;;
  esac
done <"$work/listing"
[ -n "$top" ] || fail "archive '$archive' holds no manifest"
top_segments=$(segments "$top")

while IFS= read -r line || [ -n "$line" ]; do
  split_row "$line"
  case $wanted in *" $component "*) ;; *) continue ;; esac

  strip=$((top_segments + $(segments "$member")))
  if [ "$target" = '~' ]; then
    destination=$home
  elif [ "$kind" = dir ]; then
    destination="$home/${target#'~/'}"
  else
    relative=${target#'~/'}
    case $relative in
      */*) destination="$home/${relative%/*}" ;;
      *) destination=$home ;;
    esac
    strip=$((strip - 1))
  fi
  mkdir -p -- "$destination" || fail "cannot create '$destination'"
  tar -xzf "$archive" -C "$destination" --no-same-owner --strip-components="$strip" -- "$top/$member" ||
    fail "cannot restore '$target' from '$archive'"
done <"$assets_file"
