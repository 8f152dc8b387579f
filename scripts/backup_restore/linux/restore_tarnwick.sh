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
# path without "..", and the target is "~" or "~/<path>" without "..". One
# restore at a time runs in a home folder; a second one fails. An archive
# that holds one name twice is refused. The members of all rows are then
# unpacked in one read of the archive into an empty folder in the home
# folder, and the rows copied from there over their targets one by one, so
# links in the archive come back as links and neither they nor links on disk
# are followed. Before a row writes, the real path of its destination (links
# resolved, also those that earlier rows restored) must lie below the home
# folder's, and again once the copy has entered it.
# Only files, folders and links come back: device nodes, fifos and sockets
# are passed over by their type, whatever their names hold, and set-id and
# sticky bits are cleared. A row whose destination is the home folder itself
# (by its real path, however the target is written or linked) restores the
# folder's content only: the home folder's own mode and times stay. And
# ~/.tarnwick/backups and what it holds are never written, nor are this
# script's own lock and working folders (~/.tarnwick-restore.*). Files in the
# archive replace those on disk, also inside read-only folders, what the
# archive does not hold stays, and every member gets its archived mode.
# Missing parent folders are created owner-only. A failure names the targets
# that were already restored.
#
# POSIX sh with the options GNU and BSD tools share, but for GNU tar's
# escaped listing and its NUL-ended list of names to unpack; never prompts.
set -u
umask 077
# Bytes are bytes: tar lists names in its escaped ASCII form, and names
# compare byte for byte.
LC_ALL=C
export LC_ALL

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
lock=''
claim=''
cleanup() {
  if [ -n "$unpacked" ]; then remove_tree "$unpacked"; fi
  if [ -n "$claim" ]; then rm -rf "$claim"; fi
  if [ -n "$work" ]; then rm -rf "$work"; fi
  if [ -n "$lock" ]; then rm -rf "$lock"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
# A reader that has gone (a cut session) must not end the run before its clean-up.
trap '' PIPE

# Removes a folder of this run's; read-only folders in it are opened first.
remove_tree() {
  find "$1" -type d ! -perm -700 -exec chmod u+rwx {} \; 2>/dev/null
  rm -rf "$1"
}

is_component() {
  case $1 in config | skills | workspace | sessions | credentials) return 0 ;; esac
  return 1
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

# Sets $absolute to the path $1 as seen from the working folder.
absolute() {
  case $1 in
    /*) absolute=$1 ;;
    *) absolute="$(pwd -P)/$1" ;;
  esac
}

# Sets $physical to the physical path of the existing folder $1 (absolute),
# without a process of its own. The script stays in the root folder
# between calls.
physical_dir() {
  cd -P -- "$1" 2>/dev/null || return 1
  physical=$PWD
  cd /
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

# Sets $real to the physical form of the path $1: its deepest existing part
# resolved, the rest as written. Fails when that part is no folder.
real_path() {
  deepest_existing "${1:-/}"
  [ -d "$existing" ] || return 1
  physical_dir "$existing" || return 1
  real=$physical
  _rest=${1#"$existing"}
  while [ -n "$_rest" ]; do
    _rest=${_rest#/}
    case $_rest in
      */*) _seg=${_rest%%/*}; _rest=${_rest#*/} ;;
      *) _seg=$_rest; _rest='' ;;
    esac
    case $_seg in '' | .) ;; *) real="${real%/}/$_seg" ;; esac
  done
}

# Whether the process $1 may still run, asked of the shell itself (slim hosts
# have no ps). kill -0 fails for a process that has gone and for one of
# another account alike; only one that surely has gone counts as gone.
may_live() {
  case $1 in '' | *[!0-9]* | 0*) return 1 ;; esac
  _said=$(kill -0 "$1" 2>&1) && return 0
  case $_said in
    *'No such process'*) return 1 ;;
    *'not permitted'*) return 0 ;;
  esac
  # Another wording: /proc, where there is one, tells.
  if [ -d /proc/self ] && [ ! -d "/proc/$1" ]; then return 1; fi
  return 0
}

# Whether the owner of the lock folder $1 may still run; sets $_owner to the
# process id it names. A lock or owner file that cannot be read tells nothing,
# so its owner may live; a lock that names no process (no owner file, an
# empty or malformed one) has gone.
lock_owner_may_live() {
  _owner=''
  [ -d "$1" ] || return 1
  [ -r "$1" ] && [ -x "$1" ] || return 0
  if [ -f "$1/pid" ]; then
    [ -r "$1/pid" ] || return 0
    _owner=$(cat "$1/pid" 2>/dev/null) || return 0
  elif [ -e "$1/pid" ] || [ -L "$1/pid" ]; then
    return 1
  fi
  may_live "$_owner"
}

# Makes the folder $1 of this script's in the home folder appear whole, with
# this process's id inside, by renaming a prepared folder to its name; fails
# when it exists.
take_folder() {
  unpacked=$(mktemp -d "$home_real/.tarnwick-restore.XXXXXX") || fail "cannot create a folder in '$home_real'"
  _name=${unpacked##*/}
  # The lock's holder may have removed a prepared folder as a leftover.
  if ! { echo "$$" >"$unpacked/pid"; } 2>/dev/null && [ -d "$unpacked" ]; then
    fail "cannot create a folder in '$home_real'"
  fi
  if [ -f "$unpacked/pid" ] && [ ! -e "$1" ] && [ ! -L "$1" ] &&
    mv -- "$unpacked" "$1" 2>/dev/null && [ ! -e "$1/$_name" ]; then
    unpacked=''
    return 0
  fi
  # A folder that appeared meanwhile took the prepared one in.
  rm -rf -- "$1/${_name:?}" "${unpacked:?}" 2>/dev/null
  unpacked=''
  return 1
}

# Renames the folder $1 away and removes it when its owner has gone; fails
# when the owner may live. What was renamed must still name the owner that
# was found gone, or it goes back.
remove_if_gone() {
  if lock_owner_may_live "$1"; then return 1; fi
  _gone=$_owner
  _stale="$home_real/.tarnwick-restore.stale.$$"
  mv -- "$1" "$_stale" 2>/dev/null || return 0
  if lock_owner_may_live "$_stale" || [ "$_owner" != "$_gone" ]; then
    mv -- "$_stale" "$1" 2>/dev/null
    return 1
  fi
  remove_tree "$_stale"
}

# One restore at a time in a home folder: the one that holds the lock folder.
# A lock whose owner has gone is taken over: renamed away by the holder of
# the take-over folder only, so that the lock it renames is the one whose
# owner it found gone, never one that a restore took meanwhile. Whoever holds
# the lock then removes what restores that have gone left behind (the one
# that renamed a lock away is not always the one that gets it next).
take_lock() {
  _lock="$home_real/.tarnwick-restore.lock"
  _claim="$home_real/.tarnwick-restore.takeover"
  _tries=0
  while :; do
    if take_folder "$_lock"; then
      lock=$_lock
      remove_leftovers
      return 0
    fi
    _tries=$((_tries + 1))
    if [ "$_tries" -gt 3 ] || lock_owner_may_live "$_lock"; then
      fail "another restore is running in '$home'"
    fi
    if take_folder "$_claim"; then
      claim=$_claim
      remove_if_gone "$_lock"
      _removed=$?
      rm -rf -- "$_claim"
      claim=''
      [ "$_removed" -eq 0 ] || fail "another restore is running in '$home'"
    else
      # A take-over whose owner has gone ended before it was done.
      remove_if_gone "$_claim" || fail "another restore is running in '$home'"
    fi
  done
}

# Removes what restores that have gone left in the home folder: their
# unpacking and prepared folders (".tarnwick-restore." and six characters),
# the folders that a restore renamed a lock to while taking it over
# (".tarnwick-restore.stale.<its process id>"), and the take-over folder,
# each once its restore has gone. Only the lock's holder calls this: no
# living restore unpacks into any of them.
remove_leftovers() {
  for _left in "$home_real"/.tarnwick-restore.*; do
    case ${_left##*/.tarnwick-restore.} in
      lock) continue ;;
      stale.*) if may_live "${_left##*/.tarnwick-restore.stale.}"; then continue; fi ;;
      takeover) if lock_owner_may_live "$_left"; then continue; fi ;;
      ??????) ;;
      *) continue ;;
    esac
    if [ -e "$_left" ] || [ -L "$_left" ]; then remove_tree "$_left"; fi
  done
}

# Whether the real path $1 is this script's lock or one of its working
# folders in the home folder, or lies below one.
own_place() {
  case $1 in "$home_real"/.tarnwick-restore.*) return 0 ;; esac
  return 1
}

# Whether the path $2 (relative) below the folder $1 is reached through
# folders only, never through a link.
through_folders() {
  _at=$1
  _rest=$2
  while :; do
    case $_rest in */*) ;; *) return 0 ;; esac
    _at="$_at/${_rest%%/*}"
    _rest=${_rest#*/}
    [ -d "$_at" ] && [ ! -L "$_at" ] || return 1
  done
}

# Moves the path $2 (relative) below the folder $1 out of a row's copy, when
# it is reached through folders only; put_back returns it, for the rows that
# follow.
aside=''
set_aside() {
  if through_folders "$1" "$2" && { [ -e "$1/$2" ] || [ -L "$1/$2" ]; }; then
    mv -- "$1/$2" "$work/aside" || fail "cannot restore '$target' from '$archive'"
    aside="$1/$2"
  fi
}
put_back() {
  if [ -n "$aside" ]; then
    mv -- "$work/aside" "$aside" || fail "cannot restore '$target' from '$archive'"
    aside=''
  fi
}

# Run in the copy's source folder with the destination's real path and the
# entries: folders on disk that the copy writes into are opened for their
# owner (none reached through a link); tar gives them their archived mode
# once their content is in place.
open_folders() {
  _to=$1
  shift
  find "$@" -type d -exec sh -c '
    cd -P -- "$1" || exit 1
    here=$(pwd -P)
    shift
    for d; do
      [ -d "$d" ] && [ ! -L "$d" ] || continue
      [ -w "$d" ] && [ -x "$d" ] && continue
      p=${d%/*}
      [ "$(cd -P -- "$p" && pwd -P)" = "$here${p#.}" ] && chmod u+wx -- "$d"
    done' sh "$_to" {} +
}

# Copies the entries of the folder $1 over the folder $2 (a real path), in a
# stream that holds every folder before what it contains: tar then replaces a
# link on disk where the archive has a folder instead of writing through it.
# The destination is checked once more after entering it. $3 is empty when
# the destination was just made: nothing on disk needs opening then. tar
# takes the entries as they are (it would decode backslashes in names).
copy_entries() {
  _from=$1
  _to=$2
  _existed=$3
  shift 3
  { (cd -P -- "$_from" && tar -cf - --no-unquote -- "$@") || : >"$work/copy.failed"; } |
    (cd -P -- "$_to" && { [ "$PWD" = "$_to" ] || { : >"$work/copy.moved" && exit 1; }; } &&
      { [ -z "$_existed" ] || (cd -P -- "$_from" && open_folders "$_to" "$@"); } &&
      tar -xpf - --no-same-owner) &&
    [ ! -e "$work/copy.failed" ]
}

# tar lists each name on one line, escaped: "\\" for a backslash, "\n", "\t"
# and the like, and "\ooo" (octal) for every other byte that is not printable
# ASCII. In awk, bytes(n) is the name that the listed name n stands for, byte
# for byte, and plain(n) the same without trailing slashes: the name as tar
# matches it.
names_awk='
BEGIN {
  for (i = 1; i < 256; i++) byte[sprintf("%03o", i)] = sprintf("%c", i)
  byte["\\"] = "\\"; byte["a"] = "\a"; byte["b"] = "\b"; byte["f"] = "\f"
  byte["n"] = "\n"; byte["r"] = "\r"; byte["t"] = "\t"; byte["v"] = "\v"
}
function bytes(n,   out, at, code) {
  out = ""
  while ((at = index(n, "\\")) > 0) {
    out = out substr(n, 1, at - 1)
    code = substr(n, at + 1, 3)
    if (code in byte) { out = out byte[code]; n = substr(n, at + 4); continue }
    code = substr(n, at + 1, 1)
    out = out ((code in byte) ? byte[code] : code)
    n = substr(n, at + 2)
  }
  return out n
}
function plain(n) {
  n = bytes(n)
  sub(/\/+$/, "", n)
  return n
}'

archive=${1:-}
components_file=${TARNWICK_BACKUP_COMPONENTS_FILE:-}
assets_file=${TARNWICK_BACKUP_ASSETS_FILE:-}
[ -n "$archive" ] || fail "no archive given"
[ -f "$archive" ] && [ -r "$archive" ] || fail "cannot read archive '$archive'"
[ -n "$components_file" ] || fail "TARNWICK_BACKUP_COMPONENTS_FILE is not set"
[ -n "$assets_file" ] || fail "TARNWICK_BACKUP_ASSETS_FILE is not set"
[ -f "$components_file" ] && [ -r "$components_file" ] || fail "cannot read components file '$components_file'"
[ -f "$assets_file" ] && [ -r "$assets_file" ] || fail "cannot read assets file '$assets_file'"
# The script leaves the working folder from here on.
absolute "$archive" || fail "cannot read archive '$archive'"
archive_path=$absolute
absolute "$components_file" || fail "cannot read components file '$components_file'"
components_file=$absolute
absolute "$assets_file" || fail "cannot read assets file '$assets_file'"
assets_file=$absolute
case ${HOME:-} in /*) ;; *) fail "HOME is not an absolute path" ;; esac
home=${HOME%/}
physical_dir "${home:-/}" || fail "cannot enter the home folder '$HOME'"
home_real=$physical

wanted=' '
while IFS= read -r line || [ -n "$line" ]; do
  is_component "$line" || fail "unknown component '$line' in '$components_file'"
  case $wanted in *" $line "*) ;; *) wanted="$wanted$line " ;; esac
done <"$components_file"

# Every row is checked before anything is written.
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    *"$TAB"*"$TAB"*"$TAB"*"$TAB"*) fail "asset line '$line' does not have 4 tab-separated fields" ;;
    *"$TAB"*"$TAB"*"$TAB"*) ;;
    *) fail "asset line '$line' does not have 4 tab-separated fields" ;;
  esac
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

take_lock
# The run's lists live in its lock, which goes with the run, or with the
# next restore's take-over when the run was killed.
work="$lock/work"
mkdir -- "$work" || fail "cannot create a working folder"
tar -tzf "$archive_path" >"$work/names" || fail "cannot list archive '$archive'"
# The folder of the first manifest in the listing, as bytes.
top=$(awk "$names_awk"'
  /\/manifest\.tsv$/ { name = plain($0); printf "%s_", substr(name, 1, length(name) - 13); exit }' "$work/names")
top=${top%_}
[ -n "$top" ] || fail "archive '$archive' holds no manifest"
tar -tvzf "$archive_path" >"$work/long" || fail "cannot list archive '$archive'"

# One pass over the listings and the rows. The type of each member is the
# first letter of the long listing, line for line. A name held twice is
# refused: tar would unpack each entry of it. Members other than files,
# folders and links are never unpacked, whatever their names. Each row goes
# to $work/rows behind a mark: "-" to restore, "s" when its member itself is
# special (passed over), "m" when the archive lacks it. What the rows of
# the wanted components hold goes to $work/wanted in archive order, each
# name in plain bytes ended by a NUL: tar takes every byte of it as a name,
# and matches each name once instead of against the whole list.
restore_top=$top restore_components=$wanted restore_assets=$assets_file restore_wanted="$work/wanted" \
  restore_twice="$work/twice" awk "$names_awk"'
  NR == FNR { type[FNR] = substr($0, 1, 1); types = FNR; next }
  {
    key = plain($0)
    if (key in at) { twice = 1; printf "%s", key >ENVIRON["restore_twice"]; exit }
    at[key] = FNR
    name[FNR] = $0
    if (type[FNR] !~ /^[-dlh]$/) special[key] = 1
    # Every folder above a name holds something.
    while (sub(/\/[^\/]*$/, "", key) && !(key in holds)) holds[key] = 1
  }
  END {
    if (twice) exit 5
    if (FNR != types) exit 1
    top = ENVIRON["restore_top"]
    while ((got = (getline row <ENVIRON["restore_assets"])) > 0) {
      split(row, field, "\t")
      member = top "/" field[3]
      sub(/\/+$/, "", member)
      if (member in special) mark = "s"
      else if (!(member in at) && !(member in holds)) mark = "m"
      else {
        mark = "-"
        if (index(ENVIRON["restore_components"], " " field[1] " ")) restored[member] = 1
      }
      print mark "\t" row
    }
    if (got < 0) exit 1
    for (i = 1; i <= FNR; i++) {
      key = plain(name[i])
      if (key in special) continue
      for (up = key; !(up in restored) && sub(/\/[^\/]*$/, "", up);) {}
      if (up in restored) printf "%s%c", bytes(name[i]), 0 >ENVIRON["restore_wanted"]
    }
  }' "$work/long" "$work/names" >"$work/rows"
case $? in
  0) ;;
  5)
    twice=$(cat -- "$work/twice" && echo _) || fail "cannot list archive '$archive'"
    fail "archive '$archive' holds '${twice%_}' twice"
    ;;
  *) fail "cannot list archive '$archive'" ;;
esac

# One read of the archive for all rows, on the home folder's disk rather than
# in a temporary folder that may be too small, into an empty folder where no
# link can lead tar astray (it keeps links in the archive as links). In the
# folder rather than with -C: tar then keeps no growing list of folders to
# enter once every listed name has been found. An empty list would unpack
# the whole archive.
unpacked=$(mktemp -d "$home_real/.tarnwick-restore.XXXXXX") || fail "cannot create a folder in '$home_real'"
if [ -s "$work/wanted" ]; then
  (cd -P -- "$unpacked" && tar -xpzf "$archive_path" --no-same-owner --no-recursion --same-order \
    --null --verbatim-files-from --files-from="$work/wanted") || fail "cannot unpack archive '$archive'"
fi
find "$unpacked" ! -type f ! -type d ! -type l -exec rm -f -- {} + &&
  find "$unpacked" ! -type l \( -perm -4000 -o -perm -2000 -o -perm -1000 \) -exec chmod a-st -- {} + &&
  find "$unpacked" ! -type f ! -type d ! -type l -print >"$work/left" && [ ! -s "$work/left" ] ||
  fail "cannot unpack archive '$archive'"

while IFS= read -r line; do
  mark=${line%%"$TAB"*}
  split_row "${line#*"$TAB"}"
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
  physical_dir "$existing" || fail "cannot enter '$existing'"
  existing_real=$physical
  inside "$existing_real" "$home_real" || fail "target '$target' leads outside the home folder through a link"

  # The host's backup folder and what it holds are passed over, and so are
  # this script's lock and working folders.
  real_path "$home/.tarnwick/backups" || real="$home_real/.tarnwick/backups"
  backups_real=$real
  real_path "$destination" || fail "cannot create '$destination'"
  if inside "$real" "$backups_real" || own_place "$real"; then continue; fi
  if [ "$kind" = file ] && { [ "${real%/}/$name" = "$backups_real" ] || own_place "${real%/}/$name"; }; then
    continue
  fi

  case $mark in
    s) continue ;;
    m)
      printf "archive '%s' does not hold '%s'\n" "$archive" "$top/$member" >&2
      fail "cannot restore '$target' from '$archive'"
      ;;
  esac
  # The member's copy, reached through folders only, never through a link
  # that another row's members put on its way.
  through_folders "$unpacked" "$top/$member" || fail "cannot restore '$target' from '$archive'"
  if [ "$kind" = dir ]; then
    [ -d "$unpacked/$top/$member" ] && [ ! -L "$unpacked/$top/$member" ] ||
      fail "member '$member' of target '$target' is not a folder"
  else
    from="$unpacked/$top/$member"
    [ -e "$from" ] || [ -L "$from" ] || fail "cannot restore '$target' from '$archive'"
    [ ! -d "$from" ] || [ -L "$from" ] || fail "member '$member' of target '$target' is not a file"
  fi

  existed=''
  if [ -d "$destination" ]; then existed=1; else mkdir -p -- "$destination" || fail "cannot create '$destination'"; fi
  physical_dir "$destination" || fail "cannot enter '$destination'"
  destination_real=$physical
  inside "$destination_real" "$home_real" || fail "target '$target' leads outside the home folder through a link"
  if inside "$destination_real" "$backups_real" || own_place "$destination_real"; then continue; fi
  if [ "$kind" = dir ]; then
    from="$unpacked/$top/$member"
    case $backups_real in "$destination_real"/*) set_aside "$from" "${backups_real#"$destination_real"/}" ;; esac
    if [ "$destination_real" = "$home_real" ]; then
      # The home folder's own entry stays out, whatever the target's text or
      # the links on the way: its mode and times are the account's. So do
      # this script's own working folders.
      set --
      for entry in "$from"/* "$from"/.[!.]* "$from"/..?*; do
        case ${entry##*/} in .tarnwick-restore.*) continue ;; esac
        if [ -e "$entry" ] || [ -L "$entry" ]; then set -- "$@" "./${entry##*/}"; fi
      done
    else
      # A folder's own entry "." carries its mode.
      set -- .
    fi
  else
    from=${from%/*}
    set -- "./$name"
  fi
  if [ "$#" -gt 0 ] && ! copy_entries "$from" "$destination_real" "$existed" "$@"; then
    if [ -e "$work/copy.moved" ]; then fail "target '$target' leads outside the home folder through a link"; fi
    fail "cannot restore '$target' from '$archive'"
  fi
  put_back
  restored="${restored:+$restored, }$target"
done <"$work/rows"
