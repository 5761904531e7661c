#!/usr/bin/env python3
"""The program's update checks against a local HTTPS server: about 10 seconds after a
start as an AppImage it asks for a newer release on its channel, with its install id;
a release is downloaded and kept only when its minisign signature verifies, and the
windows hear each status and each network contact. Without APPIMAGE, under a policy
that turns updates off, or with automatic checks turned off, it asks nothing."""

import base64
import json
import os
import subprocess
import tempfile
import time
import unittest

import harness
import test_server

CHECK_TIMEOUT = 60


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

    def __init__(self, answers, appimage=True, config_files=None, policy=None, trusted="version:99.0.0"):
        self.folder = tempfile.TemporaryDirectory(prefix="osmira-updates-")
        folder = self.folder.name
        self.key, sec = make_key(folder)
        self.package = os.path.join(folder, "package.AppImage")
        with open(self.package, "wb") as f:
            f.write(os.urandom(300_000))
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
        if appimage:
            run_env["APPIMAGE"] = os.path.join(folder, "Osmira.AppImage")
        if policy is not None:
            path = os.path.join(folder, "policy.json")
            with open(path, "w", encoding="utf-8") as f:
                json.dump(policy, f)
            run_env["OSMIRA_TEST_POLICY_FILE"] = path
        self.app = harness.App()
        self.app.start(config_files or {}, (), run_env)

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

    def settled(self):
        """The statuses once the cycle ended (idle, ready or failed after checking)."""
        def done():
            states = self.statuses()
            return states if len(states) >= 2 and states[-1]["state"] in ("idle", "ready", "failed") else None
        return self.wait(done)


class UpdatesTest(unittest.TestCase):
    def run_with(self, answers, **kwargs):
        run = UpdateRun(answers, **kwargs)
        self.addCleanup(run.stop)
        return run

    def test_no_update_sets_last_check_and_sends_the_install_id(self):
        run = self.run_with([{"status": 204}])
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
            run = UpdateRun([{"status": 204}], **kwargs)
            try:
                time.sleep(15)
                self.assertEqual(run.server.requests(), [], kwargs)
                self.assertEqual(run.statuses(), [], kwargs)
            finally:
                run.stop()

if __name__ == "__main__":
    harness.main()
