#!/usr/bin/env python3
"""A receiver control and a view control side by side in the control host,
both live from the simulator, then the receiver's properties saved and loaded
again. Checked with tools nobody here wrote: ImageMagick reads the screenshot
(kept as a test artifact), Python's configparser reads the saved profile, and
the simulator's events file shows what reached the camera.

Usage: receiver_host_test.py BIN_DIR ARTIFACT_DIR
"""
import configparser
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

PERSISTED = {
    "bkcolor", "cameraname", "captiondata", "capturefps", "enablecapturefps", "enabledioevent",
    "enablenoimage", "enablemotionevent", "channel", "fps", "fpsevent", "filename",
    "graphstate", "id", "ipaddress", "listenaudiovolume", "locationname", "outputtype", "port",
    "quality", "resolution", "samplingaudiovolume", "saveidx", "sockettype", "enableaudiolisten",
}


def spread(shot, x, y, w, h):
    out = subprocess.run(["convert", shot, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"],
                         capture_output=True, text=True, check=True).stdout
    return float(out)


def main():
    bin_dir, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vtl-receiver-")
    env = dict(os.environ)
    env.update({"VANTREL_HOME": os.path.join(work, "home"), "QT_QPA_PLATFORM": "offscreen",
                "SDL_AUDIODRIVER": "dummy"})
    os.makedirs(env["VANTREL_HOME"])
    events = os.path.join(work, "camera-events.txt")
    camsim = subprocess.Popen(
        [os.path.join(bin_dir, "vantrel-camsim"), "--seconds", "90",
         "--streamer", "lobby,codec=MP4S,width=352,fps=25,audio=none",
         "--mjpeg", f"hall,camera-name=Hall,location=Lab,audio=none,events-file={events}"],
        stdout=subprocess.PIPE, text=True, env=env)
    try:
        ports = {}
        for line in camsim.stdout:
            m = re.match(r"(\w+) (\w+) listening on 127\.0\.0\.1:(\d+)", line)
            if m:
                ports[m.group(2)] = int(m.group(3))
            if line.strip() == "ready":
                break
        assert "hall" in ports and "lobby" in ports, ports
        ctlhost = os.path.join(bin_dir, "vantrel-ctlhost")
        shot = os.path.join(work, "host.png")
        saved = os.path.join(work, "cells.ini")
        run = subprocess.run(
            [ctlhost, "--grid", "2x1",
             "--control", "OrvOCX.OrvOCXCtrl.1",
             "--set", "IPAddress=\"127.0.0.1\"", "--set", "AudioPort=9",
             "--call", f'PutAddress("127.0.0.1", {ports["hall"]}, 1)',
             "--call", 'PutLogin("admin", "admin")', "--call", "PutOutputType(2)",
             "--set", "CaptionData=29", "--call", "Preview()",
             "--control", "ORVVIEWERCTRL.OrvViewerCtrlCtrl.1",
             "--call", f'PutAddress("127.0.0.1", {ports["lobby"]}, "")',
             "--call", 'PutAccount("admin", "admin")', "--set", "CaptionData=121",
             "--call", "Preview()",
             "--save-properties", saved, "--screenshot", shot, "--after", "5"],
            env=env, capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stdout + run.stderr
        assert "cell 0: event CameraName(\"Hall\")" in run.stdout, run.stdout
        shutil.copy(shot, os.path.join(artifacts, "ctlhost-receiver.png"))

        width, height = map(int, subprocess.run(["identify", "-format", "%w %h", shot],
                                                capture_output=True, text=True,
                                                check=True).stdout.split())
        half = width // 2
        bar = half // (half // 35 + 10)
        for x in (0, half):
            assert spread(shot, x + 2, bar + 5, half - 4, height - bar - 10) > 0.05, \
                f"no picture in the pane at x={x}"
        assert spread(shot, 2, 1, half // 2, max(1, bar - 2)) > 0.01, "no caption line"

        profile = configparser.ConfigParser()
        profile.read(saved)
        keys = set(profile["Cell0"].keys())
        assert keys == PERSISTED, keys ^ PERSISTED
        assert profile["Cell0"]["channel"] == "1" and profile["Cell0"]["captiondata"] == "29"

        # Loaded into a fresh control: the saved channel, rate and caption bits.
        profile["Cell0"]["channel"] = "2"
        profile["Cell0"]["fps"] = "7"
        profile["Cell0"]["outputtype"] = "2"
        with open(saved, "w") as f:
            profile.write(f)
        open(events, "w").close()
        run = subprocess.run(
            [ctlhost, "--control", "OrvOCX.OrvOCXCtrl.1", "--load-properties", saved,
             "--set", "AudioPort=9", "--call", 'PutLogin("admin", "admin")',
             "--get", "CaptionData", "--call", "Preview()", "--quit-after", "4"],
            env=env, capture_output=True, text=True, timeout=60)
        assert run.returncode == 0, run.stdout + run.stderr
        assert "get CaptionData = 29" in run.stdout, run.stdout
        with open(events) as f:
            camera = f.read()
        assert re.search(r"^block 3 ", camera, re.M), camera
        print(f"ok: {width}x{height} window, both panes live, {len(keys)} properties saved")
    finally:
        camsim.send_signal(signal.SIGTERM)
        camsim.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
