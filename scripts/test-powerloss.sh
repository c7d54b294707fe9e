#!/usr/bin/env bash
# Power-loss trials on LazyFS, a FUSE file system that keeps its own page cache and drops every
# write not yet flushed when told to, as a power loss drops what is still in the operating
# system's cache. A restore over an installation and a backup over an earlier archive are
# killed with SIGKILL at several moments, the unflushed writes are dropped, and then:
#   restore: every file of the installation is its old or its new version (none empty or
#            torn); the next `drak-cli undo` puts the installation back as it was, byte for
#            byte, and leaves no temporary file;
#   backup:  the earlier archive is there and whole, or a new one that passes `unzip -t`.
# Usage: test-powerloss.sh BUILD_DIR (a Linux build with drak-cli). Needs root or FUSE rights.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:?usage: test-powerloss.sh BUILD_DIR}
CLI="$BUILD/src/cli/drak-cli"
[ -x "$CLI" ] || { echo "powerloss: $CLI not found" >&2; exit 2; }
LAZYFS_SRC="${DRAK_SHARED:-$ROOT/../shared}/tools/lazyfs"
[ -f "$LAZYFS_SRC/build.sh" ] || { echo "powerloss: $LAZYFS_SRC/build.sh not found" >&2; exit 2; }
for p in fuse3 unzip zip; do
  dpkg -s "$p" >/dev/null 2>&1 || apt-get install -y -q "$p" >/dev/null
done
LAZYFS=$(bash "$LAZYFS_SRC/build.sh" "$ROOT/build-powerloss/lazyfs" | tail -1)

WORK=$(mktemp -d)
MNT="$WORK/mnt"
LAZY_PID=""
LAZYFS_LIVED=0
cleanup() {
  if mountpoint -q "$MNT" 2>/dev/null; then fusermount3 -u "$MNT" 2>/dev/null || umount -l "$MNT"; fi
  [ -n "$LAZY_PID" ] && kill "$LAZY_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
grep -q '^user_allow_other' /etc/fuse.conf 2>/dev/null || echo user_allow_other >>/etc/fuse.conf

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/config" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$TMPDIR" "$WORK/lower" "$MNT"
PASSWORD_FILE="$WORK/wachtwoord"
printf '%s\n' 'stroom uit' >"$PASSWORD_FILE"

# A data folder: the four folders, five databases (one large), the update file and a tree of
# documents. $2 tells the versions apart; "new" adds files the old one does not have.
make_data_folder() {
  local dir=$1 version=$2
  mkdir -p "$dir/Database" "$dir/Etc" "$dir/Layout" "$dir/Rapport/Uitvoer"
  local kb
  for db in HypDatabase:6000 KantoorDatabase:900 HypMaatschappijdb:300 Info:120 Extra:60; do
    kb=${db#*:}
    { printf 'Standard Jet DB %s %s\n' "$version" "${db%:*}"; head -c $((kb * 1024)) /dev/urandom; } \
      >"$dir/Database/${db%:*}.mdb"
  done
  printf '[Updates]\r\nVersie=%s\r\n' "$version" >"$dir/Database/updates.ini"
  local n count=150
  [ "$version" = new ] && count=200
  for n in $(seq 1 $count); do
    mkdir -p "$dir/Rapport/Uitvoer/Klant $((n % 12))"
    { printf 'Advies %s %s\n' "$n" "$version"; head -c $((200 + n * 37 % 3000)) /dev/urandom | base64; } \
      >"$dir/Rapport/Uitvoer/Klant $((n % 12))/advies $n.txt"
  done
}

# path<TAB>sha256 of every file below $1, DRAK's own folders and temporary files included.
listing() {
  (cd "$1" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum | awk '{h=$1; $1=""; sub(/^ /,""); print $0 "\t" h}')
}

mount_lazyfs() {
  cat >"$WORK/lazyfs.toml" <<EOF
[faults]
fifo_path="$WORK/faults.fifo"
[cache]
apply_eviction=false
[cache.simple]
custom_size="1gb"
blocks_per_page=1
[filesystem]
log_all_operations=false
logfile=""
EOF
  rm -f "$WORK/faults.fifo"
  mountpoint -q "$MNT" && { fusermount3 -u "$MNT" 2>/dev/null || umount -l "$MNT"; }
  "$LAZYFS" "$MNT" --config-path "$WORK/lazyfs.toml" -o allow_other -o modules=subdir \
    -o subdir="$WORK/lower" -f >"$WORK/lazyfs.log" 2>&1 &
  LAZY_PID=$!
  local i
  for i in $(seq 1 100); do
    mountpoint -q "$MNT" && [ -p "$WORK/faults.fifo" ] && return 0
    sleep 0.1
  done
  echo "powerloss: LazyFS did not mount" >&2
  cat "$WORK/lazyfs.log" >&2
  exit 1
}

unmount_lazyfs() {
  fusermount3 -u "$MNT" 2>/dev/null || umount -l "$MNT" 2>/dev/null || true
  # LazyFS may crash or hang on its way out; what it held is in the folder below either way.
  local i
  for i in $(seq 1 100); do
    kill -0 "$LAZY_PID" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$LAZY_PID" 2>/dev/null || true
  wait "$LAZY_PID" 2>/dev/null || true
  LAZY_PID=""
}

# LazyFS crashes now and then by itself (a segmentation fault, about once in fifteen mounts here,
# some moments more often than others); a trial it crashed under tells nothing and runs again.
LAZYFS_ATTEMPTS=6

# The power loss: LazyFS drops every write not yet flushed. False when LazyFS itself is gone (it
# has crashed on its own now and then), which makes the trial tell nothing: it is run again.
power_loss() {
  kill -0 "$LAZY_PID" 2>/dev/null || return 1
  timeout 20 sh -c 'echo "lazyfs::clear-cache" >"$1"' _ "$WORK/faults.fifo" || return 1
  sleep 0.3
  kill -0 "$LAZY_PID" 2>/dev/null
}

# Runs one attempt of a trial, "$@", again while LazyFS itself stopped under it (a trial it
# crashed or hung under tells nothing), at most LAZYFS_ATTEMPTS times. The attempt mounts LazyFS
# and sets LAZYFS_LIVED=1 when LazyFS was still there at its end. It is not called as a
# condition, so that set -e holds inside it.
with_lazyfs_attempts() {
  local attempt
  for attempt in $(seq 1 "$LAZYFS_ATTEMPTS"); do
    LAZYFS_LIVED=0
    "$@"
    [ "$LAZYFS_LIVED" = 1 ] && return 0
    echo "powerloss: LazyFS stopped during the trial; the trial runs again" >&2
    unmount_lazyfs
  done
  echo "powerloss: LazyFS stopped $LAZYFS_ATTEMPTS times in a row" >&2
  exit 1
}

# Mounts LazyFS afresh, runs the trial's program killed after $1 seconds and cuts the power.
killed_attempt() {
  local delay=$1 reset=$2; shift 2
  "$reset"
  mount_lazyfs
  : >"$WORK/run.log"
  run_killed_after "$delay" "$@"
  if power_loss; then LAZYFS_LIVED=1; fi
}
killed_trial() { with_lazyfs_attempts killed_attempt "$@"; }

# Waits until the process $1 has ended, at most $2 tenths of a second.
wait_gone() {
  local i
  for i in $(seq 1 "$2"); do
    kill -0 "$1" 2>/dev/null || return 0
    sleep 0.1
  done
}

# Kills the program $1 (a child of this shell) with SIGKILL when it still runs and gives its exit
# status once it has ended. LazyFS has been seen to stop answering (a deadlock of its own, with
# the process still there): a program that waits on it then cannot end, not even after SIGKILL,
# until LazyFS is stopped. After 15 s LazyFS is stopped; the trial sees it gone and runs again.
reap() {
  local pid=$1
  kill -9 "$pid" 2>/dev/null || true
  wait_gone "$pid" 150
  if kill -0 "$pid" 2>/dev/null && [ -n "$LAZY_PID" ]; then
    echo "powerloss: a program on LazyFS did not end after SIGKILL; LazyFS is stopped" >&2
    kill -9 "$LAZY_PID" 2>/dev/null || true
  fi
  wait "$pid" 2>/dev/null
}

# Runs a program on LazyFS for at most $1 seconds; its exit status (137 when it was stopped).
bounded() {
  local secs=$1; shift
  "$@" &
  local pid=$!
  wait_gone "$pid" $((secs * 10))
  reap "$pid"
}

# Runs the program "$2" with its arguments in the background (as the child itself, so that the
# kill reaches it) and kills it with SIGKILL after $1 seconds, or lets it finish.
run_killed_after() {
  local delay=$1; shift
  "$@" >>"$WORK/run.log" 2>&1 &
  local pid=$!
  sleep "$delay"
  reap "$pid" || true
}

# Times one whole run of the program on LazyFS (full_ms), to spread the moments over it.
whole_attempt() {
  local reset=$1 what=$2; shift 2
  local start rc=0
  "$reset"
  mount_lazyfs
  start=$(date +%s%N)
  bounded 180 "$@" >"$WORK/full-$what.log" 2>&1 || rc=$?
  full_ms=$((($(date +%s%N) - start) / 1000000))
  kill -0 "$LAZY_PID" 2>/dev/null || return 0
  LAZYFS_LIVED=1
  unmount_lazyfs
  if [ "$rc" -ne 0 ]; then
    cat "$WORK/full-$what.log" >&2
    fail "a $what on LazyFS without a kill failed"
  fi
}
whole_run() { with_lazyfs_attempts whole_attempt "$@"; }

failures=0
fail() {
  echo "powerloss: FAIL: $*" >&2
  failures=$((failures + 1))
}

# ---- the data -------------------------------------------------------------------------------
make_data_folder "$WORK/old/Data" old
make_data_folder "$WORK/new/Data" new
listing "$WORK/old/Data" >"$WORK/old.list"
listing "$WORK/new/Data" >"$WORK/new.list"
mkdir -p "$WORK/archives"
"$CLI" backup --source "$WORK/new/Data" --target "$WORK/archives" --name nieuw --no-tool-copy \
  --password-file "$PASSWORD_FILE" >"$WORK/prepare.log" 2>&1 ||
  { cat "$WORK/prepare.log" >&2; echo "powerloss: the archive to restore could not be made" >&2; exit 1; }
ARCHIVE="$WORK/archives/nieuw.zip"

# ---- restore trials -------------------------------------------------------------------------
reset_installation() {
  rm -rf "$WORK/lower/Data"
  cp -a "$WORK/old/Data" "$WORK/lower/Data"
  sync
}

RESTORE=("$CLI" restore --archive "$ARCHIVE" --target "$MNT/Data" --migrate --yes --password-file "$PASSWORD_FILE")

# How long a whole restore takes on LazyFS, to spread the moments over it.
whole_run reset_installation restore "${RESTORE[@]}"
echo "powerloss: a whole restore on LazyFS takes $full_ms ms"

for pct in 5 20 40 60 80 95 150; do
  delay=$(awk -v ms="$full_ms" -v p="$pct" 'BEGIN { printf "%.3f", ms * p / 100000 }')
  killed_trial "$delay" reset_installation "${RESTORE[@]}"
  # Every file of the installation is old or new: never empty, never a mix; none went missing.
  listing "$MNT/Data" >"$WORK/after.list"
  bad=$(awk -F'\t' 'FILENAME != ARGV[3] { ok[$0] = 1; if (FILENAME == ARGV[1]) old[$1] = 1; next }
                     $1 ~ /^\.\/DRAK-herstelpunt\// || $1 ~ /\/\.~drak-/ { next }
                     { seen[$1] = 1; if (!($0 in ok)) print "neither old nor new: " $1 }
                     END { for (p in old) if (!(p in seen)) print "missing: " p }' \
          "$WORK/old.list" "$WORK/new.list" "$WORK/after.list")
  if [ -n "$bad" ]; then
    fail "restore killed at $pct% ($delay s): $(echo "$bad" | wc -l) files wrong, such as: $(echo "$bad" | head -3 | tr '\n' ';')"
  fi
  # The next undo puts the installation back as it was and leaves no temporary file.
  bounded 120 "$CLI" undo --target "$MNT/Data" >"$WORK/undo.log" 2>&1 || true
  listing "$MNT/Data" | grep -v $'^\\./DRAK-herstelpunt/' >"$WORK/undone.list" || true
  if ! diff -q "$WORK/old.list" "$WORK/undone.list" >/dev/null; then
    fail "restore killed at $pct% ($delay s): after undo the installation is not as it was"
    diff "$WORK/old.list" "$WORK/undone.list" | head -5 >&2 || true
    sed -n '1,12p' "$WORK/undo.log" >&2  || true
  fi
  if find "$MNT/Data" -name '.~drak-*' | grep -q .; then
    fail "restore killed at $pct% ($delay s): temporary files left after undo"
  fi
  echo "powerloss: restore killed at $pct% ($delay s) checked ($SECONDS s)"
  unmount_lazyfs
done

# ---- a restore over files that are not on the disk yet -------------------------------------
# Right after Quarn wrote its files they may still be only in the cache. What a restore replaces
# is kept in its point, and the point must hold it on the disk whatever became of the old data:
# where one flush of the whole file system is none (as on LazyFS), each kept file is flushed.
# The restore runs to its end, then the power goes; the undo must give back the old files.
unflushed_restore() {
  local rc=0
  rm -rf "$WORK/lower/Data"
  sync
  mount_lazyfs
  cp -a "$WORK/old/Data" "$MNT/Data"  # through LazyFS and never flushed: in its cache only
  bounded 180 "${RESTORE[@]}" >"$WORK/run.log" 2>&1 || rc=$?
  power_loss || return 0
  LAZYFS_LIVED=1
  if [ "$rc" -ne 0 ]; then
    cat "$WORK/run.log" >&2
    fail "a restore over unflushed files failed"
  fi
}
with_lazyfs_attempts unflushed_restore
bounded 120 "$CLI" undo --target "$MNT/Data" >"$WORK/undo.log" 2>&1 || true
listing "$MNT/Data" | grep -v $'^\\./DRAK-herstelpunt/' >"$WORK/undone.list" || true
if ! diff -q "$WORK/old.list" "$WORK/undone.list" >/dev/null; then
  fail "restore over unflushed files, then a power loss: after undo the installation is not as it was"
  diff "$WORK/old.list" "$WORK/undone.list" | head -5 >&2 || true
  sed -n '1,12p' "$WORK/undo.log" >&2 || true
fi
echo "powerloss: restore over unflushed files checked ($SECONDS s)"
unmount_lazyfs

# ---- backup trials --------------------------------------------------------------------------
BACKUP=("$CLI" backup --source "$WORK/new/Data" --target "$MNT/Backup" --name nachtelijk --no-tool-copy
  --password-file "$PASSWORD_FILE")
reset_backup_folder() {
  rm -rf "$WORK/lower/Backup"
  mkdir -p "$WORK/lower/Backup"
  cp "$WORK/archives/eerder.zip" "$WORK/lower/Backup/nachtelijk.zip"
  sync
}
"$CLI" backup --source "$WORK/old/Data" --target "$WORK/archives" --name eerder --no-tool-copy \
  --password-file "$PASSWORD_FILE" >>"$WORK/prepare.log" 2>&1 || { cat "$WORK/prepare.log" >&2; exit 1; }
EARLIER_SUM=$(sha256sum <"$WORK/archives/eerder.zip")
ARCHIVE_PASSWORD="Wendakor#58!$(head -n1 "$PASSWORD_FILE")"

whole_run reset_backup_folder backup "${BACKUP[@]}"
echo "powerloss: a whole backup on LazyFS takes $full_ms ms"

for pct in 10 40 70 90 99 150; do
  delay=$(awk -v ms="$full_ms" -v p="$pct" 'BEGIN { printf "%.3f", ms * p / 100000 }')
  killed_trial "$delay" reset_backup_folder "${BACKUP[@]}"
  zip="$MNT/Backup/nachtelijk.zip"
  if [ ! -f "$zip" ]; then
    fail "backup killed at $pct% ($delay s): the earlier archive is gone"
  elif [ "$(sha256sum <"$zip")" != "$EARLIER_SUM" ]; then
    unzip -tqq -P "$ARCHIVE_PASSWORD" "$zip" >/dev/null 2>&1 ||
      fail "backup killed at $pct% ($delay s): the archive is neither the earlier one nor a whole new one"
  fi
  echo "powerloss: backup killed at $pct% ($delay s) checked ($SECONDS s)"
  unmount_lazyfs
done

if [ "$failures" -gt 0 ]; then
  echo "powerloss: $failures failures" >&2
  exit 1
fi
echo "powerloss: every trial ended old or new"
