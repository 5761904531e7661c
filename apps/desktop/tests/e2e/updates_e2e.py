#!/usr/bin/env python3
"""The program's update checks against a local HTTPS server: about 10 seconds after a
start as an AppImage it asks for a newer release on its channel, with its install id;
a release is downloaded and kept only when its minisign signature verifies, and the
windows hear each status and each network contact. Without APPIMAGE, under a policy
that turns updates off, or with automatic checks turned off, it asks nothing. A ready
update replaces the AppImage file when the program ends."""

import base64
import json
import os
import stat
import subprocess
import tempfile
import time
import unittest

import harness
import test_server

CHECK_TIMEOUT = 60
# The automatic check's delay in the runs that only wait for it, in seconds: the
# program's own 10 are checked once, by the first test.
SHORT_DELAY = 2
# The image the program runs as: only its kind and its mode matter here.
OLD_IMAGE = b"\x7fELF\x02\x01\x01" + b"old" * 1000
OLD_MODE = 0o750


def make_key(folder):
    pub, sec = os.path.join(folder, "k.pub"), os.path.join(folder, "k.sec")
    subprocess.run(["minisign", "-G", "-W", "-p", pub, "-s", sec], check=True, capture_output=True)
    with open(pub, "rb") as f:
        return base64.b64encode(f.read()).decode(), sec


def sign(sec, package, trusted):
    subprocess.run(["minisign", "-S", "-s", sec, "-m", package, "-t", trusted], check=True, capture_output=True)
    with open(package + ".minisig", "rb") as f:
        return base64.b64encode(f.read()).decode()


class UpdateRun:
    """One start of the program with its own server, key and package."""

    def __init__(self, answers, appimage=True, config_files=None, policy=None, trusted="version:99.0.0",
                 make_package=None, check_delay=None):
        self.folder = tempfile.TemporaryDirectory(prefix="osmira-updates-")
        folder = self.folder.name
        self.key, sec = make_key(folder)
        self.package = os.path.join(folder, "package.AppImage")
        if make_package is None:
            with open(self.package, "wb") as f:
                f.write(os.urandom(300_000))
        else:
            make_package(self.package)
        self.signature = sign(sec, self.package, trusted)
        self.manifest = os.path.join(folder, "manifest.json")
        answers = [dict(a, file=self.manifest) if a.get("file") == "MANIFEST" else
                   dict(a, file=self.package) if a.get("file") == "PACKAGE" else a for a in answers]
        self.server = test_server.Server(os.path.join(folder, "server"), answers)
        with open(self.manifest, "w", encoding="utf-8") as f:
            json.dump({"version": "99.0.0", "notes": "Faster pages.",
                       "platforms": {"linux-x86_64": {"url": self.server.url("/package"),
                                                      "signature": self.signature}}}, f)
        run_env = {"OSMIRA_TEST_UPDATE_BASE": self.server.url("//"),
                   "OSMIRA_TEST_UPDATE_PUBKEY": self.key, "OSMIRA_TEST_CA_FILE": self.server.cafile}
        if check_delay is not None:
            run_env["OSMIRA_TEST_UPDATE_DELAY"] = str(check_delay)
        if appimage:
            self.appimage = os.path.join(folder, "app", "Osmira.AppImage")
            os.mkdir(os.path.dirname(self.appimage))
            with open(self.appimage, "wb") as f:
                f.write(OLD_IMAGE)
            os.chmod(self.appimage, OLD_MODE)
            run_env["APPIMAGE"] = self.appimage
        if policy is not None:
            path = os.path.join(folder, "policy.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(policy, f)
            run_env["OSMIRA_TEST_POLICY_FILE"] = path
        self.app = harness.App()
        self.app.start(config_files or {}, (), run_env, default_graphics=False)

    def stop(self):
        try:
            self.app.stop()
        finally:
            self.server.stop()
            self.folder.cleanup()

    def statuses(self):
        return [e["payload"]["state"] for e in self.app.events() if e["event"] == "update://status"]

    def network(self):
        logs = [e["payload"] for e in self.app.events() if e["event"] == "network://changed"]
        return [(x["kind"], x["outcome"], x["bytes"]) for x in logs[-1]["entries"]] if logs else []

    def wait(self, condition, timeout=CHECK_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = condition()
            if found:
                return found
            time.sleep(0.2)
        raise AssertionError("timed out; statuses: %r" % (self.statuses(),))

    def close_last_window(self):
        """Closes the only window, which ends the program, and waits for its end."""
        driver = self.app.driver
        pid = harness.wait_until(
            lambda: next((p for p in harness.children(driver.process.pid)
                          if os.path.realpath(f"/proc/{p}/exe") == os.path.realpath(self.app.program)), None),
            30, "the program's process")
        try:
            driver.run("window.__osmira.invoke('close_window'); return true")
        except AssertionError:
            pass
        harness.wait_until(lambda: harness.ended(pid) or None, 60, "the program's exit")

    def settled(self):
        """The statuses once the cycle ended (idle, ready or failed after checking)."""
        def done():
            states = self.statuses()
            return states if len(states) >= 2 and states[-1]["state"] in ("idle", "ready", "failed") else None
        return self.wait(done)


class UpdatesTest(unittest.TestCase):
    def run_with(self, answers, **kwargs):
        run = UpdateRun(answers, **dict({"check_delay": SHORT_DELAY}, **kwargs))
        self.addCleanup(run.stop)
        return run

    def test_no_update_sets_last_check_and_sends_the_install_id(self):
        run = self.run_with([{"status": 204}], check_delay=None)
        started = time.monotonic()
        states = run.settled()
        self.assertGreaterEqual(time.monotonic() - started, 5)
        self.assertEqual(states, [{"state": "checking"}, {"state": "idle"}])
        requests = run.server.requests()
        self.assertEqual(len(requests), 1)
        version = [e for e in run.app.events() if e["event"] == "update://status"][0]["payload"]["current"]
        # A nightly build follows the nightly channel, any other the beta one.
        channel = "nightly" if "-nightly" in version else "beta"
        self.assertEqual(requests[0]["path"], f"/{channel}/linux/x86_64/" + version.replace("+", "%2B"))
        headers = dict(requests[0]["headers"])
        config = os.path.join(run.app.env["XDG_CONFIG_HOME"], harness.APP_ID, "updates.json")
        with open(config, encoding="utf-8") as f:
            stored = json.load(f)
        self.assertEqual(headers["Osmira-Install-Id"], stored["installId"])
        self.assertEqual(headers["Accept"], "application/json")
        self.assertIsInstance(stored["lastCheck"], int)
        self.assertEqual(run.network(), [("update-check", "ok", 0)])

        # The channel rows: only beta can be chosen; the status is the one last sent.
        invoke = lambda name, args=None: run.app.driver.run_async(harness.INVOKE, name, args)
        self.assertEqual(invoke("update_set_channel", {"channel": "stable"}),
                         {"err": {"kind": "channel-unavailable", "message": "that update channel isn't available"}})
        self.assertEqual(invoke("update_set_channel", {"channel": "weekly"}),
                         {"err": "invalid args `channel` for command `update_set_channel`: unknown variant `weekly`, "
                                 "expected one of `stable`, `beta`, `nightly`"})
        last = [e for e in run.app.events() if e["event"] == "update://status"][-1]["payload"]
        self.assertEqual(invoke("update_status"), {"ok": last})

    def test_a_verified_release_is_downloaded_and_ready(self):
        run = self.run_with([{"file": "MANIFEST"}, {"file": "PACKAGE"}])
        states = run.settled()
        self.assertEqual(states[0], {"state": "checking"})
        self.assertEqual(states[1], {"state": "downloading", "version": "99.0.0", "percent": None})
        percents = [s["percent"] for s in states[2:-1]]
        self.assertTrue(percents and percents == sorted(percents) and percents[-1] == 100, states)
        self.assertEqual(states[-1], {"state": "ready", "version": "99.0.0", "notes": "Faster pages."})
        requests = run.server.requests()
        self.assertEqual(dict(requests[1]["headers"])["Osmira-Install-Id"],
                         dict(requests[0]["headers"])["Osmira-Install-Id"])
        self.assertEqual(dict(requests[1]["headers"])["Accept"], "application/octet-stream")
        self.assertEqual(run.wait(lambda: len(run.network()) == 2 and run.network()),
                         [("update-check", "ok", 0), ("update-download", "ok", os.path.getsize(run.package))])

    def test_a_package_signed_for_another_version_is_dropped(self):
        run = self.run_with([{"file": "MANIFEST"}, {"file": "PACKAGE"}], trusted="version:98.0.0")
        states = run.settled()
        self.assertEqual(states[-1], {"state": "idle"})
        self.assertNotIn("ready", [s["state"] for s in states])
        self.assertEqual(run.wait(lambda: len(run.network()) == 2 and run.network()),
                         [("update-check", "ok", 0), ("update-download", "failed", os.path.getsize(run.package))])

    def test_no_request_when_updates_are_off(self):
        # One at a time: a second start on the same session bus joins the first.
        for kwargs in ({"appimage": False}, {"policy": {"DisableUpdates": True}},
                       {"config_files": {"updates.json": '{"enabled": false}'}}):
            run = UpdateRun([{"status": 204}], check_delay=SHORT_DELAY, **kwargs)
            try:
                time.sleep(SHORT_DELAY + 5)
                self.assertEqual(run.server.requests(), [], kwargs)
                self.assertEqual(run.statuses(), [], kwargs)
            finally:
                run.stop()


def elf_package(path):
    with open(path, "wb") as f:
        f.write(b"\x7fELF\x02\x01\x01" + os.urandom(200_000))


def tar_package(path):
    """new.AppImage, an ELF file, in a tar czf archive; the image is kept beside."""
    folder = os.path.dirname(path)
    elf_package(os.path.join(folder, "new.AppImage"))
    subprocess.run(["tar", "czf", path, "-C", folder, "new.AppImage"], check=True)


def text_package(path):
    with open(path, "wb") as f:
        f.write(b"#!/bin/sh\necho this is no AppImage\n" * 100)


class InstallAtExitTest(unittest.TestCase):
    def installed(self, make_package):
        """The AppImage file's stat before and after a run that reached ready and was
        closed, and the run (stopped at cleanup)."""
        run = UpdateRun([{"file": "MANIFEST"}, {"file": "PACKAGE"}], make_package=make_package,
                        check_delay=SHORT_DELAY)
        self.addCleanup(run.stop)
        before = os.stat(run.appimage)
        self.assertEqual(run.settled()[-1]["state"], "ready")
        run.close_last_window()
        self.assertEqual(os.listdir(os.path.dirname(run.appimage)), ["Osmira.AppImage"])
        return before, os.stat(run.appimage), run

    def assert_replaced_by(self, image, before, after, run):
        self.assertTrue(subprocess.run(["cmp", "-s", image, run.appimage]).returncode == 0)
        self.assertNotEqual(after.st_ino, before.st_ino)
        self.assertEqual(stat.S_IMODE(after.st_mode), OLD_MODE)
        self.assertNotIn("could not install the update", run.app.program_log())

    def test_an_appimage_package_replaces_the_file_when_the_last_window_closes(self):
        before, after, run = self.installed(elf_package)
        self.assert_replaced_by(run.package, before, after, run)

    def test_a_tar_czf_package_installs_its_appimage(self):
        before, after, run = self.installed(tar_package)
        self.assert_replaced_by(os.path.join(os.path.dirname(run.package), "new.AppImage"), before, after, run)

    def test_a_signed_package_of_another_kind_leaves_the_file(self):
        before, after, run = self.installed(text_package)
        self.assertIn("could not install the update: the update is neither an AppImage nor a compressed AppImage",
                      run.app.program_log())
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        with open(run.appimage, "rb") as f:
            self.assertEqual(f.read(), OLD_IMAGE)


if __name__ == "__main__":
    harness.main()
