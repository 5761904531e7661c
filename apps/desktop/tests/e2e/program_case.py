"""What the closing, quitting and session scripts share: the program's own process
and configuration folder, commands from a chosen window, and a quit whose answer the
ending program may never send."""

import os
import subprocess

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

    def wait_for_exit(self, pid, tracer=None, trace=None):
        """The program's exit; a program that stays tells where its threads wait, the
        end of the trace its tracer wrote, and its log, in the failure. The tracer is
        stopped first."""
        try:
            harness.wait_until(lambda: harness.ended(pid) or None, 30, "the program's exit")
        except AssertionError:
            if tracer is not None:
                tracer.terminate()
                tracer.wait(timeout=30)
            stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt"],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120).stdout
            traced = ""
            if trace is not None and os.path.exists(trace):
                with open(trace, encoding="utf-8", errors="replace") as f:
                    traced = "".join(f.readlines()[-150:])
            raise AssertionError(f"the program did not exit\n{stacks[-30000:]}\n{traced}\n"
                                 f"{self.program_log()[-10000:]}") from None
