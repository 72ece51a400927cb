#!/usr/bin/env python3
# The login benchmark (see logins.sh): sets up a throw-away account in the group
# kelm, the session server (gatehostd --foreground, its own store and namespace)
# and an sshd of its own on loopback ports, then runs paired rounds of 20
# concurrent logins against each and prints medians and ratios.
import os, pwd, grp, shutil, signal, socket, statistics, subprocess, sys, tempfile, threading, time

BIN, SRC = sys.argv[1], sys.argv[2]
N = int(os.environ.get("BENCH_LOGINS", "20"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
USER, PASSWORD = "kbench%d" % (os.getpid() % 100000), "Bench-pw-1"

def run(*argv, input=None):
    return subprocess.run(argv, input=input, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, text=True).returncode

def free_port():
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close(); return p

def private_kb(pid):
    try:
        kb = 0
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith(("Private_Clean:", "Private_Dirty:")):
                    kb += int(line.split()[1])
        return kb
    except OSError:
        return 0

def children(pid):
    out = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    st = f.read()
                ppid = int(st[st.rindex(")") + 2:].split()[1])
                if ppid == pid: out.append(int(d))
            except (OSError, ValueError):
                pass
    return out

def tree(pid):
    todo, seen = [pid], []
    while todo:
        p = todo.pop(); seen.append(p); todo.extend(children(p))
    return seen

def read_until(sock, texts, timeout=30):
    end, got = time.time() + timeout, b""
    sock.settimeout(1)
    while time.time() < end:
        if any(t in got for t in texts): return got
        try:
            d = sock.recv(4096)
        except socket.timeout:
            continue
        if not d: break
        got += d
    raise RuntimeError("no %r in %r" % (texts, got[-200:]))

class KelmLogin:
    def __init__(self, port): self.port = port
    def start(self):
        t0 = time.time()
        self.s = socket.create_connection(("127.0.0.1", self.port))
        read_until(self.s, [b"Login:\r\nLogin:"])
        self.s.sendall((USER + "\r\n").encode()); read_until(self.s, [b"Password:"])
        self.s.sendall((PASSWORD + "\r\n").encode()); read_until(self.s, [b"* "])
        return time.time() - t0
    def end(self):
        try:
            self.s.sendall(b"BYE\r\n"); read_until(self.s, [b"\x00never"], 10)
        except Exception:
            pass
        self.s.close()

class SshLogin:
    def __init__(self, port, askpass): self.port, self.askpass = port, askpass
    def start(self):
        t0 = time.time()
        env = dict(os.environ, SSH_ASKPASS=self.askpass, SSH_ASKPASS_REQUIRE="force", DISPLAY=":0")
        self.p = subprocess.Popen(["ssh", "-tt", "-p", str(self.port), "-o", "StrictHostKeyChecking=no",
                                   "-o", "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR",
                                   "-o", "PreferredAuthentications=password", "-o", "PubkeyAuthentication=no",
                                   USER + "@127.0.0.1"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        got = b""
        while b"$ " not in got:
            d = os.read(self.p.stdout.fileno(), 4096)
            if not d: raise RuntimeError("ssh ended: %r" % got[-200:])
            got += d
        return time.time() - t0
    def end(self):
        try:
            self.p.stdin.write(b"exit\n"); self.p.stdin.flush(); self.p.wait(10)
        except Exception:
            self.p.kill()

def round_of(make, server_pid):
    base = sum(private_kb(p) for p in [server_pid])
    sessions = [make() for _ in range(N)]
    times = [None] * N
    def go(i):
        try: times[i] = sessions[i].start()
        except Exception as e: times[i] = e
    t0 = time.time()
    th = [threading.Thread(target=go, args=(i,)) for i in range(N)]
    for t in th: t.start()
    for t in th: t.join()
    wall = time.time() - t0
    bad = [t for t in times if not isinstance(t, float)]
    if bad: raise RuntimeError("failed logins: %s" % bad[:3])
    procs = [p for p in tree(server_pid) if p != server_pid]
    mem = (sum(private_kb(p) for p in procs) + max(0, private_kb(server_pid) - base)) / N
    for s in sessions: s.end()
    return N / wall, statistics.median(times), mem

def main():
    work = tempfile.mkdtemp(prefix="kelm-bench-logins-")
    os.chmod(work, 0o755)
    made_group = False
    procs = []
    try:
        try: grp.getgrnam("kelm")
        except KeyError: made_group = run("/usr/sbin/groupadd", "kelm") == 0
        run("/usr/sbin/userdel", "-r", USER)
        home = os.path.join(work, "home")
        if run("/usr/sbin/useradd", "-m", "-d", home, "-s", "/bin/sh", "-G", "kelm", USER) != 0: raise RuntimeError("useradd")
        run("/usr/sbin/chpasswd", input="%s:%s\n" % (USER, PASSWORD))
        gid = grp.getgrnam("kelm").gr_gid
        ipc = os.path.join(work, "ipc"); os.mkdir(ipc); os.chown(ipc, 0, gid); os.chmod(ipc, 0o2770)
        reg = os.path.join(work, "reg/Software/Morvath/KELM/2.0")
        kport, sport = free_port(), free_port()
        with open(os.path.join(work, "bbenv"), "w") as f:
            f.write("BBKELMERM=%s/share/kelmerm\nBBTERM=%s/share/ansi.tdf\nBBDEBUG=Y\n" % (SRC, SRC))
        for key, text in (("Settings", "dword TCPPort=%d\ndword TCPPort2=%d\nsz EnvFile=%s/bbenv\n" % (free_port(), kport, work)),
                          ("Environment", "sz TERM=xterm\n"),
                          ("USERS/" + USER, "sz HOMEDIR=%s\n" % home)):
            os.makedirs(os.path.join(reg, key), exist_ok=True)
            with open(os.path.join(reg, key, "values"), "w") as f: f.write(text)
        host = subprocess.Popen([os.path.join(BIN, "gatehostd"), "--foreground"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, cwd=work,
                                env={"KELMREGISTRY": os.path.join(work, "reg"), "KELMIPCDIR": ipc,
                                     "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"})
        procs.append(host)
        if host.stdout.readline().strip() != b"= 1": raise RuntimeError("the server did not start")
        key = os.path.join(work, "hostkey")
        run("/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key)
        cfg = os.path.join(work, "sshd_config")
        with open(cfg, "w") as f:
            f.write("Port %d\nListenAddress 127.0.0.1\nHostKey %s\nUsePAM yes\nPasswordAuthentication yes\n"
                    "KbdInteractiveAuthentication no\nPubkeyAuthentication no\nPidFile %s/sshd.pid\n"
                    "MaxStartups 100\nMaxSessions 100\nPrintMotd no\nPrintLastLog no\nUseDNS no\n" % (sport, key, work))
        os.makedirs("/run/sshd", exist_ok=True)
        sshd = subprocess.Popen(["/usr/sbin/sshd", "-D", "-e", "-f", cfg], stderr=subprocess.DEVNULL)
        procs.append(sshd)
        askpass = os.path.join(work, "askpass")
        with open(askpass, "w") as f: f.write("#!/bin/sh\necho '%s'\n" % PASSWORD)
        os.chmod(askpass, 0o700)
        for _ in range(50):
            try: socket.create_connection(("127.0.0.1", sport)).close(); break
            except OSError: time.sleep(0.1)
        ours, theirs = [], []
        for _ in range(ROUNDS):
            ours.append(round_of(lambda: KelmLogin(kport), host.pid))
            theirs.append(round_of(lambda: SshLogin(sport, askpass), sshd.pid))
        rows = (("logins per second", 0, True), ("median connect to prompt (s)", 1, False),
                ("private memory per session (kB)", 2, False))
        for name, i, higher_better in rows:
            a = statistics.median(r[i] for r in ours); b = statistics.median(r[i] for r in theirs)
            print("%-34s kelm %10.3f   sshd %10.3f   ratio %.2f%s" % (name, a, b, a / b if b else 0,
                  " (above 1: kelm better)" if higher_better else " (below 1: kelm better)"))
    finally:
        for p in procs:
            try: p.terminate(); p.wait(10)
            except Exception: p.kill()
        run("/usr/sbin/userdel", "-r", USER)
        if made_group: run("/usr/sbin/groupdel", "kelm")
        shutil.rmtree(work, ignore_errors=True)

main()
