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
# path without "..", and the target is "~" or "~/<path>" without "..". Rows are
# then restored one by one. Before a row writes, the real path of its
# destination (links resolved, also those that earlier rows restored) must lie
# below the home folder's. The member is first unpacked into an empty folder
# in the home folder and then copied over the target, so links in the archive
# come back as links and neither they nor links on disk are followed.
# Files in the archive replace those on disk, what the archive does not hold
# stays, and every member gets its archived mode. Missing parent folders are
# created owner-only. A failure names the targets that were already restored.
#
# POSIX sh with the options GNU and BSD tools share; never prompts.
set -u
umask 077

TAB=$(printf '\t')

restored=''
fail() {
  if [ -n "$restored" ]; then
    printf 'restore failed: %s (already restored: %s)\n' "$*" "$restored" >&2
  else
    printf 'restore failed: %s\n' "$*" >&2
  fi
  exit 1
}

work=''
unpacked=''
cleanup() {
  if [ -n "$unpacked" ]; then rm -rf "$unpacked"; fi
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

# The physical path of an existing folder.
physical_dir() {
  (cd -P -- "$1" 2>/dev/null && pwd -P)
}

# Sets $existing to the deepest part of the path $1 that exists (a link
# counts, even a dangling one).
deepest_existing() {
  existing=$1
  while [ -n "$existing" ] && [ ! -e "$existing" ] && [ ! -L "$existing" ]; do
    existing=${existing%/*}
  done
  [ -n "$existing" ] || existing=/
}

# $1 is $2 or lies below it.
inside() {
  case $1 in "$2" | "$2"/*) return 0 ;; esac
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
home_real=$(physical_dir "${home:-/}") || fail "cannot enter the home folder '$HOME'"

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

  name=${member##*/}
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
  fi

  # What exists of the destination now, earlier rows included, is a folder
  # whose real path lies below the home folder's; the rest is made below it.
  deepest_existing "${destination:-/}"
  [ -d "$existing" ] || fail "cannot create '$destination'"
  existing_real=$(physical_dir "$existing") || fail "cannot enter '$existing'"
  inside "$existing_real" "$home_real" || fail "target '$target' leads outside the home folder through a link"

  # The member alone, unpacked into an empty folder where no link can lead it
  # astray (tar keeps links in the archive as links), on the home folder's disk
  # rather than in a temporary folder that may be too small.
  unpacked=$(mktemp -d "$home_real/.tarnwick-restore.XXXXXX") || fail "cannot create a folder in '$home_real'"
  tar -xpzf "$archive" -C "$unpacked" --no-same-owner \
    --strip-components="$((top_segments + $(segments "$member") - 1))" -- "$top/$member" ||
    fail "cannot restore '$target' from '$archive'"
  if [ "$kind" = dir ]; then
    [ -d "$unpacked/$name" ] && [ ! -L "$unpacked/$name" ] || fail "member '$member' of target '$target' is not a folder"
  else
    [ -e "$unpacked/$name" ] || [ -L "$unpacked/$name" ] || fail "cannot restore '$target' from '$archive'"
    [ ! -d "$unpacked/$name" ] || [ -L "$unpacked/$name" ] || fail "member '$member' of target '$target' is not a file"
  fi

  # Copied over the target by a stream that holds every folder before what it
  # contains: tar then replaces a link on disk where the archive has a folder
  # instead of writing through it. A folder's own entry "." carries its mode.
  mkdir -p -- "$destination" || fail "cannot create '$destination'"
  if [ "$kind" = dir ]; then from="$unpacked/$name" entry=.; else from=$unpacked entry="./$name"; fi
  rm -f "$work/copy.failed"
  { (cd -P -- "$from" && tar -cf - "$entry") || : >"$work/copy.failed"; } |
    (cd -P -- "$destination" && tar -xpf - --no-same-owner) && [ ! -e "$work/copy.failed" ] ||
    fail "cannot restore '$target' from '$archive'"
  rm -rf "$unpacked"
  unpacked=''
  restored="${restored:+$restored, }$target"
done <"$assets_file"
