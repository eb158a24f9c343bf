#!/usr/bin/env python3
"""The whole MPEG-4 path from a host: the simulator streams a picture and a
440 Hz tone, the control host shows it in a view control with its caption bar
and plays the sound. Checked with tools nobody here wrote: ImageMagick reads
the screenshot (kept as a test artifact), and the tone's pitch is measured in
what SDL's disk audio driver wrote.

Usage: live_demo_test.py BIN_DIR ARTIFACT_DIR
"""
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time


def main():
    bin_dir, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vtl-live-")
    env = dict(os.environ)
    env.update({
        "VANTREL_HOME": os.path.join(work, "home"),
        "QT_QPA_PLATFORM": "offscreen",
        "SDL_AUDIODRIVER": "disk",
        "SDL_DISKAUDIOFILE": os.path.join(work, "sound.raw"),
    })
    os.makedirs(env["VANTREL_HOME"])
    camsim = subprocess.Popen(
        [os.path.join(bin_dir, "vantrel-camsim"), "--seconds", "60", "--streamer",
         "lobby,codec=MP4S,width=352,fps=25,audio=NPCM,audio-rate=8"],
        stdout=subprocess.PIPE, text=True, env=env)
    try:
        port = None
        for line in camsim.stdout:
            m = re.match(r"streamer lobby listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                port = int(m.group(1))
            if line.strip() == "ready":
                break
        assert port, "the simulator did not start"
        shot = os.path.join(work, "host.png")
        host = subprocess.run(
            [os.path.join(bin_dir, "vantrel-ctlhost"), "--grid", "1x1",
             "--control", "ORVVIEWERCTRL.OrvViewerCtrlCtrl.1",
             "--call", f'PutAddress("127.0.0.1", {port}, "")',
             "--call", 'PutAccount("admin", "admin")',
             "--set", "EnableAudio=true", "--set", "ViewNum=1", "--set", "CaptionData=121",
             "--call", "Preview()", "--screenshot", shot, "--after", "5"],
            env=env, capture_output=True, text=True, timeout=60)
        events = host.stdout
        assert host.returncode == 0, host.stdout + host.stderr
        assert "LoginSuccess" in events, events
        shutil.copy(shot, os.path.join(artifacts, "ctlhost-camsim.png"))

        # The window holds the camera's picture under a caption bar.
        size = subprocess.run(["identify", "-format", "%w %h", shot], capture_output=True,
                              text=True, check=True).stdout.split()
        width, height = int(size[0]), int(size[1])
        assert width >= 160 and height >= 120, size

        def mean(x, y, w, h):
            out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                                  "-colorspace", "Gray", "-format", "%[fx:mean] %[fx:standard_deviation]",
                                  "info:"], capture_output=True, text=True, check=True).stdout
            return [float(v) for v in out.split()]

        bar_height = width // (width // 35 + 10)
        _, bar_spread = mean(0, 1, width // 2, max(1, bar_height - 2))
        _, picture_spread = mean(0, bar_height + 5, width, height - bar_height - 10)
        assert bar_spread > 0.01, "no caption text on the bar"
        assert picture_spread > 0.1, "no picture under the bar"

        # The tone comes out of the sound device at its pitch.
        with open(env["SDL_DISKAUDIOFILE"], "rb") as f:
            raw = f.read()
        samples = struct.unpack(f"<{len(raw) // 2}h", raw[: len(raw) // 2 * 2])
        loud = [i for i, s in enumerate(samples) if abs(s) > 2000]
        assert len(loud) > 8000, f"no tone played ({len(loud)} loud samples)"
        start, end = loud[0], loud[-1]
        crossings = sum(1 for a, b in zip(samples[start:end], samples[start + 1:end + 1])
                        if a < 0 <= b)
        # The device runs at the stream's rate (8 kHz, mono) unless SDL chose
        # another; the pitch is measured against the rate the test asked for.
        seconds = (end - start) / 8000.0
        pitch = crossings / seconds
        assert 400 < pitch < 480, f"tone at {pitch:.0f} Hz"
        print(f"ok: {width}x{height} window, caption bar {bar_height} px, tone {pitch:.0f} Hz")
    finally:
        camsim.send_signal(signal.SIGTERM)
        camsim.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
