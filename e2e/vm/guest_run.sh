#!/bin/sh
# Runs in the guest as its first process, from the job share mounted at /zolvetra-job: prepares
# the system (mounts, the kernel's modules, the requested modules loaded), runs each command of
# the job in turn with its output, exit status and `aconnect -l` kept in the share, and powers
# the guest off. The host wrote job.env (JOB_MODULES, JOB_MODULE_ROOT) and commands/NN-name.sh.
job=/zolvetra-job
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8 TERM=dumb

mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 tmpfs /dev/shm
for dir in /run /var/tmp; do
    mount -t tmpfs -o mode=0755 tmpfs "$dir"
done
# /tmp stays the host's, seen through the overlay: a checkout or build tree under /tmp (a CI
# runner's clean clone, say) must be there at the same path. Only the host's X server sockets
# and locks are hidden, which mean nothing here; the host's own files are never touched.
rm -rf /tmp/.X11-unix /tmp/.ICE-unix /tmp/.X*-lock
chmod 1777 /tmp /var/tmp
hostname zolvetra-guest
. "$job/job.env"

# The guest kernel's modules live in the host's build tree; the overlay lets them appear where
# modprobe and the kernel's own module requests look for them.
release=$(uname -r)
mkdir -p /lib/modules
ln -sfn "$JOB_MODULE_ROOT/lib/modules/$release" "/lib/modules/$release"
for module in $JOB_MODULES; do
    modprobe "$module" >>"$job/modules.log" 2>&1 || echo "cannot load $module" >>"$job/modules.log"
done
cat /proc/asound/cards >"$job/cards" 2>/dev/null
ls -l /dev/snd >>"$job/modules.log" 2>&1
# Ready for the first command; the host reads the time from the file's modification time.
cut -d' ' -f1 /proc/uptime >"$job/boot-seconds"

for command in "$job"/commands/*.sh; do
    [ -f "$command" ] || continue
    name=$(basename "$command" .sh)
    name=${name#*-}
    out="$job/results/$name"
    mkdir -p "$out"
    echo "zolvetra-guest: running $name" >/dev/console
    start=$(cut -d' ' -f1 /proc/uptime)
    : >"$out/started"
    (cd /tmp && ZOLVETRA_RESULT_DIR="$out" exec setsid /bin/sh "$command" \
        </dev/null >"$out/stdout" 2>"$out/stderr")
    echo $? >"$out/status"
    end=$(cut -d' ' -f1 /proc/uptime)
    echo "$start $end" >"$out/uptime"
    aconnect -l >"$out/aconnect" 2>&1
    echo "zolvetra-guest: $name exited with $(cat "$out/status")" >/dev/console
done
echo done >"$job/finished"
sync
echo o >/proc/sysrq-trigger
sleep 10
echo b >/proc/sysrq-trigger
