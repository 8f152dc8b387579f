#!/bin/sh
# Writes one new archive of the planned assets into BACKUP_DIR.
#
# TARNWICK_BACKUP_COMPONENTS_FILE: the components to back up, one a line.
# TARNWICK_BACKUP_ASSETS_FILE: one asset a line, "<component>\t<file|dir|glob>\t<path>";
# in a glob, "*" stands for one path segment and may match nothing. Missing
# paths give no asset.
#
# The archive holds one folder with manifest.tsv and a copy of each asset
# (links stay links, modes are kept). The manifest rows:
#   SCHEMA\ttarnwick-backup\t1
#   COMPONENT\t<component>                       each component that gave an asset
#   ASSET\t<component>\t<file|dir>\t<member>\t<target>
# <member> is the copy's path inside the folder; <target> is "~" or "~/<path>"
# for a path inside the home folder, else the absolute path.
# The last output line is "__BACKUP_FILE__<archive path>".
#
# POSIX sh with the options GNU and BSD tools share; never prompts.
set -u
umask 077

TAB=$(printf '\t')

fail() {
  printf 'backup failed: %s\n' "$*" >&2
  exit 1
}

work=''
partial=''
cleanup() {
  if [ -n "$partial" ]; then rm -f "$partial"; fi
  if [ -n "$work" ]; then remove_tree "$work"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# A reader that has gone (a cut session) must not end the run before its clean-up.
trap '' PIPE

# Removes a folder of this run's; read-only folders in it (copies keep their
# modes) are opened first.
remove_tree() {
  find "$1" -type d ! -perm -700 -exec chmod u+rwx {} \; 2>/dev/null
  rm -rf "$1"
}

is_component() {
  case $1 in config | skills | workspace | sessions | credentials) return 0 ;; esac
  return 1
}

tab_count() {
  _tabs=$(printf '%s' "$1" | tr -cd '\t')
  echo "${#_tabs}"
}

# Sets component, kind and path from one asset line.
split_row() {
  component=${1%%"$TAB"*}
  _rest=${1#*"$TAB"}
  kind=${_rest%%"$TAB"*}
  path=${_rest#*"$TAB"}
}

# An absolute path without ".", ".." and repeated slashes (by its text).
normalize() {
  _in=$1
  _out=''
  while [ -n "$_in" ]; do
    case $_in in
      */*) _seg=${_in%%/*}; _in=${_in#*/} ;;
      *) _seg=$_in; _in='' ;;
    esac
    case $_seg in
      '' | .) ;;
      ..) _out=${_out%/*} ;;
      *) _out="$_out/$_seg" ;;
    esac
  done
  printf '%s\n' "${_out:-/}"
}

absolute() {
  case $1 in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s\n' "$PWD/$1" ;;
  esac
}

# $1 is $2 or lies below it.
inside() {
  case $1 in "$2" | "$2"/*) return 0 ;; esac
  return 1
}

# The physical path of an existing folder.
physical_dir() {
  (cd -P -- "$1" 2>/dev/null && pwd -P)
}

components_file=${TARNWICK_BACKUP_COMPONENTS_FILE:-}
assets_file=${TARNWICK_BACKUP_ASSETS_FILE:-}
[ -n "${BACKUP_DIR:-}" ] || fail "BACKUP_DIR is not set"
[ -n "$components_file" ] || fail "TARNWICK_BACKUP_COMPONENTS_FILE is not set"
[ -n "$assets_file" ] || fail "TARNWICK_BACKUP_ASSETS_FILE is not set"
[ -f "$components_file" ] && [ -r "$components_file" ] || fail "cannot read components file '$components_file'"
[ -f "$assets_file" ] && [ -r "$assets_file" ] || fail "cannot read assets file '$assets_file'"

# Every support line is checked before anything is written.
wanted=' '
while IFS= read -r line || [ -n "$line" ]; do
  is_component "$line" || fail "unknown component '$line' in '$components_file'"
  case $wanted in *" $line "*) ;; *) wanted="$wanted$line " ;; esac
done <"$components_file"

while IFS= read -r line || [ -n "$line" ]; do
  [ "$(tab_count "$line")" -eq 2 ] || fail "asset line '$line' does not have 3 tab-separated fields"
  split_row "$line"
  is_component "$component" || fail "unknown component '$component' in '$assets_file'"
  case $kind in file | dir | glob) ;; *) fail "unknown asset kind '$kind' in '$assets_file'" ;; esac
  [ -n "$path" ] || fail "asset line '$line' has an empty path"
done <"$assets_file"

mkdir -p -- "$BACKUP_DIR" || fail "cannot create backup folder '$BACKUP_DIR'"
backup_dir=$(physical_dir "$BACKUP_DIR") || fail "cannot enter backup folder '$BACKUP_DIR'"
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-backup.XXXXXX") || fail "cannot create a working folder"
work_dir=$(physical_dir "$work") || fail "cannot enter working folder '$work'"
work=$work_dir # absolute: the copies run from other folders

home=''
case ${HOME:-} in /*) home=$(normalize "$HOME") ;; esac

top="tarnwick-backup-$(date -u +%Y%m%d-%H%M%S)-$$"
stage="$work/stage"
mkdir -p "$stage/$top/assets" || fail "cannot create '$stage/$top'"
: >"$work/rows"
found=' '
count=0

# Copies the entry $1 (relative to the current folder) with what it holds
# into the folder $2 through tar, so links stay links and modes are kept.
# $3 and $4 (same form, may be empty) are left out with all below them: only
# the folders on the way to them are walked, the rest goes whole.
copy_tree() {
  case $1 in "$3" | "$4") return 0 ;; esac
  if [ -d "$1" ] && [ ! -L "$1" ] && { below "$3" "$1" || below "$4" "$1"; }; then
    for _child in "$1"/* "$1"/.[!.]* "$1"/..?*; do
      if [ -e "$_child" ] || [ -L "$_child" ]; then copy_tree "$_child" "$2" "$3" "$4" || return 1; fi
    done
    copy_entry "$1" "$2" --no-recursion
  else
    copy_entry "$1" "$2"
  fi
}

# $1 lies strictly below $2.
below() {
  case $1 in "$2"/*) return 0 ;; esac
  return 1
}

# tar writing an archive. A file that grows while it is read (a running
# gateway's logs) makes GNU tar warn "file changed as we read it" and exit 1;
# the archive then holds the file as it was read, so that alone is no
# failure. Any other complaint or status still is.
archive_tar() {
  _status=0
  tar "$@" 2>"$work/tar.err" || _status=$?
  cat "$work/tar.err" >&2
  case $_status in
    0) return 0 ;;
    1) [ -s "$work/tar.err" ] && ! grep -v 'file changed as we read it$' "$work/tar.err" >/dev/null ;;
    *) return 1 ;;
  esac
}

# One tar stream from the current folder into $2; $3 is an extra option.
copy_entry() {
  { archive_tar -cf - ${3:+"$3"} -- "$1" || : >"$work/copy.failed"; } | (cd "$2" && tar -xpf -) || return 1
  [ ! -e "$work/copy.failed" ]
}

# Copies one existing path into the staging folder as the next asset.
add_asset() {
  _component=$1
  _path=$(normalize "$(absolute "$2")")
  [ "$_path" != / ] || fail "cannot archive the root folder"
  _base=${_path##*/}
  _parent=${_path%/*}
  [ -n "$_parent" ] || _parent=/
  _parent_real=$(physical_dir "$_parent") || fail "cannot enter '$_parent'"
  _real="${_parent_real%/}/$_base"

  # The backup folder and this run's own files never go into an archive.
  if inside "$_real" "$backup_dir" || inside "$_real" "$work_dir"; then return 0; fi
  _skip_backup=''
  _skip_work=''
  if [ -d "$_real" ] && [ ! -L "$_real" ]; then
    _kind=dir
    if inside "$backup_dir" "$_real"; then _skip_backup="./$_base${backup_dir#"$_real"}"; fi
    if inside "$work_dir" "$_real"; then _skip_work="./$_base${work_dir#"$_real"}"; fi
  else
    _kind=file
  fi

  count=$((count + 1))
  _member="assets/$count/$_base"
  mkdir -p "$stage/$top/assets/$count" || fail "cannot create a staging folder"
  rm -f "$work/copy.failed"
  (cd -P -- "$_parent_real" && copy_tree "./$_base" "$stage/$top/assets/$count" "$_skip_backup" "$_skip_work") ||
    fail "cannot copy '$_path'"
  [ ! -e "$work/copy.failed" ] || fail "cannot copy '$_path'"

  if [ -n "$home" ] && [ "$_path" = "$home" ]; then
    _target='~'
  elif [ -n "$home" ] && [ "$home" != / ] && inside "$_path" "$home"; then
    _target="~/${_path#"$home"/}"
  else
    _target=$_path
  fi
  printf 'ASSET\t%s\t%s\t%s\t%s\n' "$_component" "$_kind" "$_member" "$_target" >>"$work/rows"
  case $found in *" $_component "*) ;; *) found="$found$_component " ;; esac
}

# Prints the existing paths a pattern matches, one a line; "*" is one segment.
expand_glob() {
  _pattern=$(absolute "$1")
  printf '/\n' >"$work/glob.now"
  _rest=${_pattern#/}
  while [ -n "$_rest" ]; do
    case $_rest in
      */*) _seg=${_rest%%/*}; _rest=${_rest#*/} ;;
      *) _seg=$_rest; _rest='' ;;
    esac
    [ -n "$_seg" ] || continue
    while IFS= read -r _dir; do
      _dir=${_dir%/}
      if [ "$_seg" = '*' ]; then
        for _entry in "$_dir"/*; do
          if [ -e "$_entry" ] || [ -L "$_entry" ]; then printf '%s\n' "$_entry"; fi
        done
      elif [ -e "$_dir/$_seg" ] || [ -L "$_dir/$_seg" ]; then
        printf '%s\n' "$_dir/$_seg"
      fi
    done <"$work/glob.now" >"$work/glob.next"
    mv "$work/glob.next" "$work/glob.now"
  done
  cat "$work/glob.now"
}

while IFS= read -r line || [ -n "$line" ]; do
  split_row "$line"
  case $wanted in *" $component "*) ;; *) continue ;; esac
  if [ "$kind" = glob ]; then
    expand_glob "$path" >"$work/matches"
    while IFS= read -r match; do
      add_asset "$component" "$match"
    done <"$work/matches"
  elif [ -e "$path" ] || [ -L "$path" ]; then
    add_asset "$component" "$path"
  fi
done <"$assets_file"

{
  printf 'SCHEMA\ttarnwick-backup\t1\n'
  for component in $wanted; do
    case $found in *" $component "*) printf 'COMPONENT\t%s\n' "$component" ;; esac
  done
  cat "$work/rows"
} >"$stage/$top/manifest.tsv" || fail "cannot write the manifest"

partial=$(mktemp "$backup_dir/.tarnwick-backup.XXXXXX") || fail "cannot create a file in '$backup_dir'"
archive_tar -czf "$partial" -C "$stage" "$top" || fail "cannot write the archive"

# A new name every time: a name already taken is never replaced.
name="$top.tar.gz"
suffix=0
while ! ln "$partial" "$backup_dir/$name" 2>/dev/null; do
  [ -e "$backup_dir/$name" ] || [ -L "$backup_dir/$name" ] || fail "cannot name the archive in '$backup_dir'"
  suffix=$((suffix + 1))
  name="$top-$suffix.tar.gz"
done
rm -f "$partial"
partial=''

printf '__BACKUP_FILE__%s\n' "$(normalize "$(absolute "$BACKUP_DIR")")/$name"
