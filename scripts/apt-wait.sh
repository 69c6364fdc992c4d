# Sourced by the scripts that run apt-get. Another apt (the unattended
# upgrades after a boot, say) may hold the package manager's locks: apt-get
# waits for the dpkg lock itself (DPkg::Lock::Timeout), but "apt-get update"
# fails at once while another holds the lock of the package lists. So every
# apt-get here first waits until no lock is held, saying who holds it, for
# at most 15 minutes, and is tried again when another took a lock meanwhile.

apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)
apt_wait_bound=900

# The process that holds one of the locks, or nothing. The kernel lists the
# locks in /proc/locks, a line each: "1: POSIX ADVISORY WRITE PID MAJ:MIN:INODE
# START END" (a waiter's line has "->" after its number, and is passed over).
apt_lock_holder() {
  local file ids=""
  for file in "${apt_locks[@]}"; do
    [ -e "$file" ] || continue
    # shellcheck disable=SC2046 # major and minor, as two numbers
    ids+=" $(printf '%02x:%02x:%s' $(stat -c '%Hd %Ld %i' "$file"))"
  done
  awk -v ids="$ids " '$5 ~ /^[0-9]+$/ && index(ids, " " $6 " ") { print $5; exit }' /proc/locks
}

# apt_wait WHO: waits until no lock is held; WHO names the script in what it
# says. Fails once the bound is over.
apt_wait() {
  local holder told="" start=$SECONDS
  while holder=$(apt_lock_holder) && [ -n "$holder" ]; do
    if [ "$told" != "$holder" ]; then
      echo "$1: waiting for the package manager: process $holder" \
        "($(cat "/proc/$holder/comm" 2>/dev/null || echo ended)) holds its lock (at most $((apt_wait_bound / 60)) min)"
      told=$holder
    fi
    if [ $((SECONDS - start)) -ge "$apt_wait_bound" ]; then
      echo "$1: the package manager's lock is still held after $((apt_wait_bound / 60)) min" >&2
      return 1
    fi
    sleep 1
  done
}

# apt_get WHO ARGUMENT...: apt-get with the arguments (as root, through sudo
# where needed) once no lock is held; tried again while a lock that another
# took meanwhile made it fail, within the bound.
apt_get() {
  local who=$1 start=$SECONDS sudo=""
  shift
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  while true; do
    apt_wait "$who" || return 1
    $sudo apt-get -o DPkg::Lock::Timeout="$apt_wait_bound" "$@" && return 0
    local status=$?
    if [ -z "$(apt_lock_holder)" ] || [ $((SECONDS - start)) -ge "$apt_wait_bound" ]; then
      return $status
    fi
  done
}
