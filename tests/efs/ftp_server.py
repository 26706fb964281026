#!/usr/bin/env python3
"""Runs a command against a real FTP server on 127.0.0.1.

  ftp_server.py [--kob KOB] -- COMMAND...

The server listens on a free loopback port and serves a fresh folder with
two users: "kob" (password "pw-for-kob", full rights) and "reader"
(password "pw-for-reader", reading only). COMMAND runs with KOB_FTP_HOST
("127.0.0.1:PORT") and KOB_FTP_ROOT (the served folder) in its environment.
With --kob the editor is then run as a user would (login from ~/.netrc):
read a file, change it, write it back, read it again.
The server stops with this script, and the script ends after 280 seconds
at the latest whatever happens.
"""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
import logging
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

USER, PASSWORD = "kob", "pw-for-kob"


def start_server(root):
    logging.getLogger("pyftpdlib").setLevel(logging.WARNING)
    auth = DummyAuthorizer()
    auth.add_user(USER, PASSWORD, root, perm="elradfmw")
    auth.add_user("reader", "pw-for-reader", root, perm="elr")

    class Handler(FTPHandler):
        authorizer = auth
        banner = "test server"
        passive_ports = None

    Handler.log_prefix = ""
    server = FTPServer(("127.0.0.1", 0), Handler)
    server.max_cons = 64
    thread = threading.Thread(target=server.serve_forever, kwargs={"timeout": 0.2}, daemon=True)
    thread.start()
    return server, server.socket.getsockname()[1]


def fill(root):
    with open(os.path.join(root, "hello.txt"), "w") as f:
        f.write("first line\nsecond line\n")
    os.mkdir(os.path.join(root, "dir"))
    for name, text in (("a.txt", "A\n"), ("b.txt", "B\n"), ("c.log", "C\n")):
        with open(os.path.join(root, "dir", name), "w") as f:
            f.write(text)
    os.mkdir(os.path.join(root, "dir", "sub.txt"))
    os.mkdir(os.path.join(root, "jp"))
    with open(os.path.join(root, "jp", "\u65e5\u672c.txt"), "w") as f:
        f.write("nihon\n")


def check_editor(kob, host, root, work):
    """kob reads an FTP file, changes it and writes it back."""
    home = os.path.join(work, "home")
    os.makedirs(home)
    netrc = os.path.join(home, ".netrc")
    with open(netrc, "w") as f:
        f.write("machine 127.0.0.1 login %s password %s\n" % (USER, PASSWORD))
    os.chmod(netrc, 0o600)
    env = dict(os.environ, HOME=home, TMPDIR=work)
    env.pop("KOBINIT", None)
    keys = os.path.join(work, "keys")
    name = "ftp://%s/hello.txt" % host
    with open(keys, "w") as f:
        f.write("ggiedited \x1b:w\r:e!\rGoend\x1b:w\r:q\r")
    r = subprocess.run([kob, "-s", keys, name], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    text = open(os.path.join(root, "hello.txt")).read()
    want = "edited first line\nsecond line\nend\n"
    if r.returncode != 0 or text != want:
        print("editor run: exit %d, server file %r, expected %r" % (r.returncode, text, want))
        print(r.stdout.decode(errors="replace"), r.stderr.decode(errors="replace"))
        return 1
    out = r.stdout + r.stderr
    if b"Sanitizer" in r.stderr or b"runtime error" in r.stderr:
        print(r.stderr.decode(errors="replace"))
        return 1
    if PASSWORD.encode() in out:
        print("the password was shown")
        return 1
    left = [n for n in os.listdir(work) if n.startswith("ef")]
    if left:
        print("temporary files left:", left)
        return 1
    # A netrc that others may read is not used: no login, the file is not read.
    os.chmod(netrc, 0o644)
    with open(keys, "w") as f:
        f.write(":q!\r")
    r = subprocess.run([kob, "-s", keys, name], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    out = (r.stdout + r.stderr).decode(errors="replace")
    if ".netrc ignored" not in out:
        print("a netrc readable by others was not refused:", out)
        return 1
    # Without a netrc entry and without a terminal the login fails cleanly.
    os.remove(netrc)
    r = subprocess.run([kob, "-s", keys, name], env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60, start_new_session=True)
    out = (r.stdout + r.stderr).decode(errors="replace")
    if r.returncode != 0 or "No login for" not in out:
        print("no terminal, no netrc: exit %d, %r" % (r.returncode, out))
        return 1
    rc = check_terminal_login(kob, host, env, work)
    if rc == 0:
        print("editor: read, write back and read again passed; netrc and terminal logins passed")
    return rc


class Terminal:
    """kob in a pseudo-terminal of 80x24."""

    def __init__(self, argv, env, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)  # the swap files of the killed editor stay in the test's directory
            os.execve(argv[0], argv, dict(env, TERM="xterm", LANG="C.UTF-8"))
        self.seen = b""
        self.pos = 0  # where the next wait_for starts to look

    def wait_for(self, text, seconds=20):
        end = time.time() + seconds
        while text.encode() not in self.seen[self.pos:]:
            left = end - time.time()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                return False
            try:
                self.seen += os.read(self.fd, 65536)
            except OSError:
                return False
        self.pos = self.seen.index(text.encode(), self.pos) + len(text)
        return True

    def send(self, text):
        os.write(self.fd, text.encode())

    def close(self):
        try:
            os.kill(self.pid, 9)
        except OSError:
            pass
        os.waitpid(self.pid, 0)
        os.close(self.fd)


def check_terminal_login(kob, host, env, work):
    """USER: and PASSWORD: on the terminal, the password not echoed; a wrong
    one is not asked again within ten seconds."""
    term = Terminal([kob, "ftp://%s/hello.txt" % host], env, work)
    try:
        steps = [("USER: ", USER + "\r"), ("PASSWORD: ", PASSWORD + "\r"),
                 ("edited first line", ":e ftp://%s/dir/a.txt\r" % host.replace("127.0.0.1", "localhost")),
                 ("USER: ", USER + "\r"), ("PASSWORD: ", "wrong-password\r"),
                 ("failed", "")]
        for want, answer in steps:
            if not term.wait_for(want):
                print("terminal: %r did not come; the screen had %r" % (want, term.seen[-600:]))
                return 1
            term.send(answer)
        mark = term.pos  # just after the failure message
        time.sleep(4)  # well inside the ten seconds, but not the same moment
        term.send("\r:e\r")
        term.wait_for("\x00", 3)  # reads whatever comes in three seconds
        if b"USER: " in term.seen[mark:]:
            print("terminal: asked again within ten seconds")
            return 1
        for secret in (PASSWORD.encode(), b"wrong-password"):
            if secret in term.seen:
                print("terminal: the password was echoed")
                return 1
        return 0
    finally:
        term.close()


def main():
    args = sys.argv[1:]
    kob = None
    if args[:1] == ["--kob"]:
        kob = args[1]
        args = args[2:]
    if args[:1] == ["--"]:
        args = args[1:]
    threading.Timer(280, lambda: os._exit(3)).start()
    work = tempfile.mkdtemp(prefix="kob-ftp-")
    try:
        root = os.path.join(work, "root")
        os.mkdir(root)
        fill(root)
        server, port = start_server(root)
        host = "127.0.0.1:%d" % port
        env = dict(os.environ, KOB_FTP_HOST=host, KOB_FTP_ROOT=root)
        if os.environ.get("KOB_FTP_HOLD"):  # by hand: keep the server for a while
            print(host, root, flush=True)
            threading.Event().wait(float(os.environ["KOB_FTP_HOLD"]))
        rc = subprocess.run(args, env=env, timeout=240).returncode
        if rc == 0 and kob:
            shutil.rmtree(root)
            os.mkdir(root)
            fill(root)
            rc = check_editor(kob, host, root, os.path.join(work, "editor"))
        server.close_all()
        return rc
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    code = main()
    sys.stdout.flush()
    os._exit(code)
