#!/usr/bin/env python3
"""Settings pages from the control host, tried as a user would: a view control
streams from the simulator, its pages open with --properties, and every page
is saved as a screenshot (kept as test artifacts) that ImageMagick must find
not blank. The camera's password must appear nowhere: not in the host's
output, not in its errors, not in any file of the suite folder.

Usage: pages_demo_test.py BIN_DIR ARTIFACT_DIR
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SECRET = "Pw7fq2pagesdemo"


def main():
    bin_dir, artifacts = sys.argv[1], sys.argv[2]
    os.makedirs(artifacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="vtl-pages-")
    env = dict(os.environ)
    env.update({
        "VANTREL_HOME": os.path.join(work, "home"),
        "QT_QPA_PLATFORM": "offscreen",
        "SDL_AUDIODRIVER": "dummy",
    })
    os.makedirs(env["VANTREL_HOME"])
    camsim = subprocess.Popen(
        [os.path.join(bin_dir, "vantrel-camsim"), "--seconds", "60", "--streamer",
         f"lobby,codec=MP4S,width=352,fps=25,user=op,password={SECRET}"],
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
             "--call", f'PutAccount("op", "{SECRET}")',
             "--get", "Password",
             "--call", "Preview()", "--properties", "0",
             "--screenshot", shot, "--after", "3"],
            env=env, capture_output=True, text=True, timeout=60)
        out = host.stdout + host.stderr
        assert host.returncode == 0, out
        assert "LoginSuccess" in host.stdout, out
        assert 'properties "OrvNet Property page"' in host.stdout, out
        assert 'PutAccount("op", ********)' in host.stdout, out
        assert "get Password = ********" in host.stdout, out
        assert SECRET not in out, "the password was logged"

        pages = sorted(glob.glob(os.path.join(work, "host-page-*.png")))
        assert pages, out
        for page in pages:
            shutil.copy(page, os.path.join(artifacts, "ctlhost-" + os.path.basename(page)))
            # A blank picture has no spread of brightness.
            spread = float(subprocess.run(
                ["convert", page, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]",
                 "info:"], capture_output=True, text=True, check=True).stdout)
            assert spread > 0.02, f"{page} looks blank ({spread})"
            size = subprocess.run(["identify", "-format", "%wx%h", page],
                                  capture_output=True, text=True, check=True).stdout
            w, h = (int(v) for v in size.split("x"))
            assert w >= 400 and h >= 300, f"{page} is {size}"

        for root, _, files in os.walk(env["VANTREL_HOME"]):
            for name in files:
                with open(os.path.join(root, name), "rb") as f:
                    assert SECRET.encode() not in f.read(), f"the password is in {name}"
    finally:
        camsim.terminate()
        camsim.wait(timeout=10)
        shutil.rmtree(work, ignore_errors=True)
    print("ok")


if __name__ == "__main__":
    main()
