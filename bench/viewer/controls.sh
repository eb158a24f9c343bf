#!/usr/bin/env bash
# Sixteen view controls in one offscreen 4x4 window showing sixteen 720x576
# MPEG-4 streams at 25 fps: frames per control, and the host process's CPU
# time, side by side in one run, against
#  - ffmpeg decoding the same number of the same frames flat out on one
#    thread (the floor), and
#  - sixteen ffmpeg processes each decoding a stream's frames at the live
#    rate (-re) and scaling them to the pane's size (320x240) in bgra.
# VANTREL_BENCH_SECONDS (default 30) sets the duration.
#
# Where the host's time goes (a RelWithDebInfo build): with
# VANTREL_BENCH_PERF=FILE the host runs under
#   perf record -F 499 --call-graph dwarf --delay 3000 -o FILE
# (steady state: the first 3 s are left out; the CPU ratios of such a run
# include perf's own work and mean nothing), then
#   perf report -i FILE --no-children --sort symbol
# memcpy/memmove and memset together should stay under 3 % of the samples,
# and av_buffer_allocz should not appear.
set -euo pipefail
bin=${VANTREL_BIN_DIR:?run through scripts/bench}
benchdir=${VANTREL_BENCH_DIR:?run through scripts/bench}
seconds=${VANTREL_BENCH_SECONDS:-30}
work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-bench-controls.XXXXXX")
camsim_pid=""
cleanup() {
  [[ -n "$camsim_pid" ]] && kill "$camsim_pid" 2>/dev/null && wait "$camsim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 130" INT TERM
export VANTREL_HOME="$work/home" SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$VANTREL_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$bin/vantrel-camsim" --count 16 \
  --defaults codec=MP4S,width=720,fps=25,bitrate=2000,audio=none,frame-mode=2 > "$work/camsim.out" &
camsim_pid=$!
for _ in $(seq 100); do grep -q '^ready' "$work/camsim.out" 2>/dev/null && break; sleep 0.1; done

args=(--grid 4x4)
for i in $(seq 16); do
  port=$(sed -n "s/^streamer cam$i listening on 127.0.0.1:\([0-9]*\)$/\1/p" "$work/camsim.out")
  args+=(--control ORVVIEWERCTRL.OrvViewerCtrlCtrl.1
         --call "PutAddress(\"127.0.0.1\", $port, \"\")" --call 'PutAccount("admin", "admin")'
         --call 'PutFrameResolution(576, 720)' --set CaptionData=57 --call 'Preview()')
done
# The host's own CPU time, measured by the kernel.
profile=()
[[ -n "${VANTREL_BENCH_PERF:-}" ]] &&
  profile=(perf record -F 499 --call-graph dwarf --delay 3000 -o "$VANTREL_BENCH_PERF" --)
/usr/bin/env time -f "%U %S %w" -o "$work/host.time" \
  "${profile[@]}" "$bin/vantrel-ctlhost" "${args[@]}" --quit-after "$seconds" > "$work/events.txt" 2>/dev/null || true
read -r user sys waits < "$work/host.time"
host_cpu=$(python3 -c "print($user + $sys)")
# Frames the controls reported (one FPSChanged a second each), after the first 3 seconds.
frames=$(python3 - "$work/events.txt" <<'PY'
import re, sys
counts = {}
for line in open(sys.argv[1]):
    m = re.match(r"cell (\d+): event FPSChanged\((\d+)\)", line)
    if m:
        counts.setdefault(m.group(1), []).append(int(m.group(2)))
total = sum(sum(v[3:]) for v in counts.values())
seconds = max((len(v) - 3 for v in counts.values()), default=0)
print(total, len(counts), seconds, sum(sum(v) for v in counts.values()))
PY
)
read -r shown controls counted delivered <<<"$frames"

port1=$(sed -n 's/^streamer cam1 listening on 127.0.0.1:\([0-9]*\)$/\1/p' "$work/camsim.out")
per=$(( seconds * 25 ))
"$benchdir/bench_netsource_streams" --capture "$port1" "$per" 16 "$work/frames.m4v" > /dev/null
/usr/bin/env time -f "%U %S" -o "$work/ffmpeg.time" \
  ffmpeg -v error -threads 1 -f m4v -i "$work/frames.m4v" -pix_fmt bgra -f null -
read -r fuser fsys < "$work/ffmpeg.time"
ffmpeg_cpu=$(python3 -c "print($fuser + $fsys)")

# A general player doing the wall's job: one process a stream, live rate,
# decode and scale to the pane.
pids=()
for i in $(seq 16); do
  /usr/bin/env time -f "%U %S" -o "$work/live$i.time" \
    ffmpeg -v error -re -threads 1 -f m4v -i "$work/frames.m4v" -frames:v "$per" \
      -vf scale=320:240:flags=bilinear -pix_fmt bgra -f null - &
  pids+=($!)
done
wait "${pids[@]}"
live_cpu=$(cat "$work"/live*.time | python3 -c "import sys; print(sum(float(x) for l in sys.stdin for x in l.split()))")

python3 - <<PY
shown, controls, counted, delivered, waits = $shown, $controls, $counted, $delivered, $waits
host, ffmpeg, live = $host_cpu, $ffmpeg_cpu, $live_cpu
frames_ffmpeg = $per * 16
print(f"controls: {controls} in a 4x4 offscreen window, 720x576 MPEG-4 at 25 fps for $seconds s")
if counted > 0 and controls > 0:
    print(f"frames per control per second (after warm-up): {shown / controls / counted:.1f} of 25")
if delivered > 0:
    print(f"host thread waits (voluntary context switches) per delivered picture: {waits / delivered:.2f}")
print(f"CPU: host {host:.2f} s for the whole run, ffmpeg {ffmpeg:.2f} s for {frames_ffmpeg} frames")
print(f"CPU: 16 ffmpeg processes at the live rate, decoding and scaling to 320x240: {live:.2f} s")
if ffmpeg > 0:
    print(f"ratio host/ffmpeg flat-out decoding, same frames: {host / ffmpeg:.2f}")
if live > 0:
    print(f"ratio host/16 live ffmpeg decode+scale processes: {host / live:.2f}")
PY
