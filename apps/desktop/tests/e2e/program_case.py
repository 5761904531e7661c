"""What the closing, quitting and session scripts share: the program's own process
and configuration folder, commands from a chosen window, and a quit whose answer the
ending program may never send."""

import os

import harness


def config_folder(env):
    return os.path.join(env["XDG_CONFIG_HOME"], harness.APP_ID)


class ProgramTestCase(harness.AppTestCase):
    def program_pid(self):
        """The program's pid: WebDriver's child running it."""
        return harness.wait_until(
            lambda: next((pid for pid in harness.children(self.driver.process.pid)
                          if os.path.realpath(f"/proc/{pid}/exe") == os.path.realpath(self.app.program)), None),
            30, "the program's process")

    def in_window(self, label, name, args=None):
        self.app.switch_to_window(label)
        self.driver.wait_for(harness.MOUNTED)
        return self.invoke(name, args)

    def asked(self, event, since):
        return [e["target"] for e in self.app.events()[since:] if e["event"] == event]

    def quit_from(self, label, args=None):
        """A quit that may end the program: its answer may never be read."""
        self.app.switch_to_window(label)
        self.ending_call("quit", args)

    def ending_call(self, name, args=None):
        """A command that may end or replace the program: WebDriver may lose the page
        before the script returns."""
        try:
            self.driver.run("window.__osmira.invoke(arguments[0], arguments[1]); return true", name, args)
        except AssertionError:
            pass

    def wait_for_exit(self, pid):
        harness.wait_until(lambda: not os.path.exists(f"/proc/{pid}") or None, 30, "the program's exit")
