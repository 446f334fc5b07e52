"""The real Claude Code and Codex CLIs, offline, against the real relay.

Every test gets a throw-away HOME holding the relay (installed as the
application installs it, hooks written by its own install-hooks), a scripted
model endpoint on loopback, and the agents' first-run state pre-seeded so no
dialog of their own blocks. The phone is the kit's RelayClient behind a small
command-line tool. Every wait is bounded and every process started here is
ended by its id (process group) when the test ends.
"""

import json
import os
import shlex
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "relay"))

import relay_harness  # noqa: E402
from relay_harness import wait_for  # noqa: E402

# Other versions than the pinned ones when VESPERLINE_AGENTS_DIR names them.
AGENTS_DIR = os.environ.get("VESPERLINE_AGENTS_DIR") or os.environ.get("VESPERLINE_PINNED_AGENTS_DIR") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "vesperline", "agents")
CLAUDE = os.path.join(AGENTS_DIR, "node_modules", "@anthropic-ai", "claude-code-linux-x64", "claude")
CODEX = os.path.join(AGENTS_DIR, "node_modules", "@openai", "codex-linux-x64", "vendor",
                     "x86_64-unknown-linux-musl", "bin", "codex")
PHONE = os.environ.get("IDLEWYN_TEST_PHONE", "")
API_KEY = "sk-ant-test-00000000000000000000000000"


def require_agents():
    missing = [p for p in (CLAUDE, CODEX) if not os.access(p, os.X_OK)]
    if missing:
        raise AssertionError("the agent CLIs are not installed (%s); scripts/setup-debian.sh installs them"
                             % ", ".join(missing))
    if not os.access(PHONE, os.X_OK):
        raise AssertionError("IDLEWYN_TEST_PHONE must name the built idlewyn_test_phone")


def processes_of(home):
    """Pids of the processes running with this HOME."""
    marker = ("HOME=%s\0" % home).encode()
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/environ" % pid, "rb") as f:
                if marker in f.read():
                    found.append(int(pid))
        except OSError:
            pass
    return found


class Background(object):
    """Runs an agent call on a thread so the test can watch the relay meanwhile."""

    def __init__(self, call, *args):
        self.result = None
        self.error = None

        def run():
            try:
                self.result = call(*args)
            except BaseException as e:  # noqa: B902 - handed to the test thread
                self.error = e
        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def join(self, limit=120):
        self.thread.join(limit)
        if self.thread.is_alive():
            raise AssertionError("the agent run did not end")
        if self.error:
            raise self.error
        return self.result


class Processes(object):
    """Everything a test starts, each in its own process group, ended by id."""

    def __init__(self):
        self.procs = []

    def start(self, argv, **kw):
        proc = subprocess.Popen(argv, start_new_session=True, **kw)
        self.procs.append(proc)
        return proc

    def end_all(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                try:
                    os.killpg(proc.pid, signal.SIGKILL)
                except OSError:
                    pass
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.procs = []


def _proc_link(pid, name):
    """Where /proc/PID/NAME points, without the kernel's " (deleted)" mark."""
    try:
        target = os.readlink("/proc/%d/%s" % (pid, name))
    except OSError:
        return None  # gone, a zombie, or a kernel thread
    return target[:-len(" (deleted)")] if target.endswith(" (deleted)") else target


def processes_under(folder, what=("exe", "cwd")):
    """{pid: command line} of the live processes whose program (exe) or working
    folder (cwd) lies under folder. Zombies have neither and are left out."""
    prefix = folder.rstrip("/") + "/"
    found = {}
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        pid = int(name)
        if not any((path or "").startswith(prefix) or path == folder
                   for path in (_proc_link(pid, w) for w in what)):
            continue
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                found[pid] = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
        except OSError:
            pass
    return found


def kill_all(pids):
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def end_programs_under(folder, limit=10.0):
    """Ends, by id, every process running a program from under folder.

    Codex's terminal UI copies itself under its HOME and starts an
    app-server daemon (and a watcher of it) from there, each in a session of
    its own that ending the UI's process group does not reach. Sweeps repeat
    until none is left, in case one starts another meanwhile."""
    end = time.monotonic() + limit
    while time.monotonic() < end:
        running = processes_under(folder, ("exe",))
        if not running:
            return
        kill_all(running)
        time.sleep(0.05)


def assert_nothing_left(folder, limit=10.0):
    """Fails, naming them, when processes of a test still run from or in its folder.

    A process just signalled may take a moment to go; one still there after
    the limit is ended as well, so a failing run leaves nothing behind either."""
    try:
        wait_for(lambda: not processes_under(folder), "the test's processes to end", limit)
        return
    except AssertionError:
        left = processes_under(folder)
    kill_all(left)
    raise AssertionError("processes of the test outlived it (their program or working folder lies under %s):\n%s"
                         % (folder, "\n".join("  %d %s" % item for item in sorted(left.items()))))


class ModelEndpoint(object):
    def __init__(self, processes, folder, scripts):
        script_path = os.path.join(folder, "model-script.json")
        self.log_path = os.path.join(folder, "model.log")
        with open(script_path, "w") as f:
            json.dump({"scripts": scripts}, f)
        port_file = os.path.join(folder, "model.port")
        with open(os.path.join(folder, "model.err"), "wb") as err:
            processes.start([sys.executable, os.path.join(HERE, "model_endpoint.py"), script_path, port_file,
                             self.log_path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
        wait_for(lambda: os.path.exists(port_file), "the model endpoint to listen")
        with open(port_file) as f:
            self.port = int(f.read())

    @property
    def url(self):
        return "http://127.0.0.1:%d" % self.port


def bash_step(command, description=None):
    step = {"tool": "Bash", "input": {"command": command}}
    if description:
        step["input"]["description"] = description
    return step


class AgentWorld(object):
    """A relay with its hooks installed, a model endpoint, a project folder."""

    def __init__(self, scripts, tls=True, relay_starter=None, **relay_config):
        """relay_starter(world): starts the relay some other way than the
        harness does (e.g. the tray application's service manager)."""
        require_agents()
        self.processes = Processes()
        self.relay = relay_harness.Relay(tls=tls, start=relay_starter is None, **relay_config)
        self.home = self.relay.home
        self.tmux_socket = "agents-%d-%s" % (os.getpid(), os.path.basename(self.home))
        try:
            if relay_starter:
                relay_starter(self)
                self.relay.attach()
            self.project = os.path.join(self.home, "project")
            os.makedirs(self.project)
            self.model = ModelEndpoint(self.processes, self.home, scripts)
            self.install_hooks()
            self.seed_claude()
            self.seed_codex()
        except BaseException:
            self.close()
            raise

    def close(self):
        subprocess.run(["tmux", "-L", self.tmux_socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=10)
        self.processes.end_all()
        self.relay.close()
        # Claude runs its hooks in sessions of their own: a permission hook
        # still waiting on a prompt outlives the agent's process group.
        kill_all(processes_of(self.home))
        end_programs_under(self.home)
        assert_nothing_left(self.home)

    def env(self, **extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.home, "TERM": "xterm-256color", "LANG": "C.UTF-8",
               "ANTHROPIC_BASE_URL": self.model.url, "ANTHROPIC_API_KEY": API_KEY,
               "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1", "DISABLE_AUTOUPDATER": "1",
               "OPENAI_API_KEY": "sk-test-codex"}
        env.update(extra)
        return env

    def install_hooks(self):
        out = subprocess.run([relay_harness.PYTHON, self.relay.path("bin/relay.py"), "install-hooks"],
                             env=relay_harness.clean_env(self.home), capture_output=True, text=True, timeout=30)
        assert out.returncode == 0, out.stdout + out.stderr
        self.install_report = out.stdout

    def seed_claude(self):
        with open(os.path.join(self.home, ".claude.json"), "w") as f:
            json.dump({"hasCompletedOnboarding": True,
                       "customApiKeyResponses": {"approved": [API_KEY[-20:]], "rejected": []},
                       "projects": {self.project: {"hasTrustDialogAccepted": True}}}, f)

    def seed_codex(self):
        path = os.path.join(self.home, ".codex", "config.toml")
        with open(path, "a") as f:
            f.write('\nmodel = "gpt-test"\nmodel_provider = "scripted"\n\n'
                    '[model_providers.scripted]\nname = "scripted"\nbase_url = "%s/v1"\n'
                    'wire_api = "responses"\nenv_key = "OPENAI_API_KEY"\n\n'
                    '[projects."%s"]\ntrust_level = "trusted"\n' % (self.model.url, self.project))

    # -- running the agents -------------------------------------------------

    def claude_print(self, prompt, *args, timeout=90):
        """`claude -p`: returns its JSON result."""
        out = self.run([CLAUDE, "-p", prompt, "--output-format", "json"] + list(args), timeout)
        assert out.returncode == 0 or out.stdout.strip(), out.stderr
        return json.loads(out.stdout.strip().splitlines()[-1])

    def codex_exec(self, prompt, *args, timeout=90):
        return self.run([CODEX, "exec", "--skip-git-repo-check", "-s", "workspace-write"] + list(args) + [prompt],
                        timeout)

    def run(self, argv, timeout):
        proc = self.processes.start(argv, cwd=self.project, env=self.env(), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            stdout, stderr = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            stdout, stderr = proc.communicate()
            raise AssertionError("agent did not finish in %ss:\n%s\n%s" % (timeout, stdout[-2000:], stderr[-2000:]))
        return subprocess.CompletedProcess(argv, proc.returncode, stdout, stderr)

    def terminal(self, argv):
        return Terminal(self, argv)

    # -- reading the relay --------------------------------------------------

    def sessions(self, provider=None):
        rows = self.relay.status()["sessions"]
        return [s for s in rows if provider is None or s["provider"] == provider]

    def session(self, provider):
        rows = self.sessions(provider)
        assert len(rows) == 1, rows
        return rows[0]

    def wait_session(self, provider, predicate, what, limit=30):
        def check():
            rows = [s for s in self.sessions(provider) if predicate(s)]
            return rows[0] if rows else None
        return self.wait(check, what, limit)

    def wait(self, predicate, what, limit=30):
        """wait_for, failing with what the relay and Claude's transcripts say."""
        try:
            return wait_for(predicate, what, limit)
        except AssertionError:
            raise AssertionError("gave up waiting for %s; sessions: %s\nrelay log:\n%s\n%s" % (
                what, json.dumps(self.sessions(), indent=1), self.relay.read("relay.log")[-3000:],
                self.transcripts_tail()))

    def transcripts(self):
        """{file name: text} of Claude's transcripts."""
        found = {}
        for root, _, files in os.walk(os.path.join(self.home, ".claude", "projects")):
            for name in files:
                if name.endswith(".jsonl"):
                    with open(os.path.join(root, name), errors="replace") as f:
                        found[name] = f.read()
        return found

    def transcripts_tail(self, lines=6):
        """The end of Claude's transcripts, for a failure message."""
        return "\n".join("transcript %s:\n%s" % (name, "\n".join(line[:600] for line in text.splitlines()[-lines:]))
                         for name, text in self.transcripts().items())

    def phone(self, provider="claude"):
        return Phone(self, provider)


class Phone(object):
    """A paired phone: the kit's RelayClient, pinned to the relay's certificate."""

    def __init__(self, world, provider):
        self.world = world
        self.path = os.path.join(world.home, "phone-%s.json" % provider)
        code = world.relay.status()["pairingCode"]
        out = self.call("pair", provider, world.relay.url, code, check=True)
        with open(self.path, "w") as f:
            f.write(out.stdout)
        self.connection = json.loads(out.stdout)
        assert self.connection.get("certificatePin") == world.relay.status()["tlsFingerprint"]

    def call(self, *args, check=False):
        out = subprocess.run([PHONE] + list(args), capture_output=True, text=True, timeout=30,
                             env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        if check:
            assert out.returncode == 0, out.stderr
        return out

    def sessions(self):
        return json.loads(self.call("sessions", self.path, check=True).stdout)

    def wait_prompt(self, limit=30):
        def find():
            rows = [s for s in self.sessions() if s.get("permission")]
            return rows[0] if rows else None
        return self.world.wait(find, "a held prompt on the phone", limit)

    def decide(self, prompt_id, decision):
        """(ok, error text) as the phone's app would see them."""
        out = self.call("decide", self.path, prompt_id, decision)
        return out.returncode == 0, out.stderr.strip()


class Terminal(object):
    """An interactive agent under tmux: keys in, screen out."""

    def __init__(self, world, argv):
        self.world = world
        self.name = "t%d" % len(world.processes.procs)
        env = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in world.env().items())
        command = "cd %s && exec env -i %s %s" % (shlex.quote(world.project), env,
                                                 " ".join(shlex.quote(a) for a in argv))
        self.tmux("new-session", "-d", "-s", self.name, "-x", "200", "-y", "50", command)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.world.tmux_socket] + list(args), capture_output=True,
                              text=True, timeout=10)

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", self.name).stdout

    def wait_screen(self, text, limit=30):
        try:
            return wait_for(lambda: text in self.screen(), repr(text) + " on the terminal", limit)
        except AssertionError:
            raise AssertionError("gave up waiting for %r on the terminal:\n%s" % (text, self.screen()))

    def type(self, text):
        self.tmux("send-keys", "-t", self.name, "-l", text)
        time.sleep(0.3)  # lets the agent's input box take the text before Enter
        self.tmux("send-keys", "-t", self.name, "Enter")

    def key(self, *keys):
        self.tmux("send-keys", "-t", self.name, *keys)


class AgentTest(unittest.TestCase):
    SCRIPTS = []
    RELAY = {}

    def setUp(self):
        self.world = AgentWorld(self.SCRIPTS, **self.RELAY)
        self.addCleanup(self.world.close)
        # Whatever the agents sent, the relay answered it without failing.
        self.addCleanup(lambda: self.assertNotRegex(self.world.relay.read("relay.log"), "Traceback|internal error"))
