#!/usr/bin/env python3
"""The whole job on a ZIP archive against `unzip -p ARCHIVE > /dev/null`, in
side-by-side rounds:

  zip job      vexmark -i ARCHIVE -o o.json -b o.bin, into an empty directory
  floor        the entry's inflation alone into a null sink (extract_tool --null)
  download     the download route, without -k and with it, against the
               local HTTPS test server serving the archive unthrottled and at
               12.5 MB/s (100 Mbit/s): the time from the server's sending the
               last byte to the end of the run, and the bytes the run wrote to
               disk; with --base, the same runs of an earlier binary beside
               each, whose tables and kept files must be the same bytes

  bench/onepass.py [--build DIR] [--base VEXMARK] [--rounds N] [ARCHIVE.zip]

Each figure is given as a ratio to unzip's time of the same round, min and
median over the rounds; `sync` runs before each timed command, so that the
write-back of one run does not slow the next. The archive defaults to the real
release in $VEXMARK_DATA (../shared/data beside the repository).
"""

import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent


def timed(argv, cwd=None, env=None, stdout=subprocess.DEVNULL):
    """Wall time in seconds and bytes written to storage of one run of `argv`."""
    subprocess.run(["sync"], check=True)
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(map(str, argv))}")
    return elapsed, usage.ru_oublock * 512


def make_certificates(directory):
    def openssl(*args):
        subprocess.run(["openssl", *args], cwd=directory, check=True, capture_output=True)

    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    openssl("req", "-x509", *key, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=bench ca",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", *key, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    Path(directory, "server.ext").write_text("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n")
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
            "-days", "2", "-extfile", "server.ext", "-out", "server.pem")


RATES = {"unthrottled": None, "12.5 MB/s": 12.5e6}


def start_server(directory, archive, rate=None):
    make_certificates(directory)
    document = {"assets": [{"name": archive.name, "browser_download_url": "{base}/download"}]}
    download = {"body_file": str(archive), "sent_log": str(Path(directory, "sent.log"))}
    if rate is not None:
        download["rate"] = rate
    routes = {"/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest": {"body": json.dumps(document)},
              "/download": download}
    Path(directory, "routes.json").write_text(json.dumps(routes))
    port_file = Path(directory, "port")
    server = subprocess.Popen([sys.executable, str(REPO / "tests/support/fake_github.py"),
                               "--cert", "server.pem", "--key", "server.key", "--routes", "routes.json",
                               "--log", "requests.log", "--port-file", str(port_file)],
                              cwd=directory, stderr=subprocess.DEVNULL)
    for _ in range(500):
        if port_file.exists() and port_file.read_text().strip():
            return server, int(port_file.read_text().split()[0])
        time.sleep(0.01)
    server.kill()
    sys.exit("the local server did not start")


def summary(label, values):
    return f"{label:<48} min {min(values):6.3f}  median {statistics.median(values):6.3f}"


def client_environment(server_dir, port):
    env = dict(os.environ, VEXMARK_API_URL=f"https://127.0.0.1:{port}", SSL_CERT_FILE=str(server_dir / "ca.pem"),
               VEXMARK_LOG="off", no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
    for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        env.pop(name, None)
    return env


def download_run(vexmark, server_dir, env, work, keep):
    """Seconds from the server's last byte sent to the run's end, and the bytes written."""
    sent_log = server_dir / "sent.log"
    sent_log.unlink(missing_ok=True)
    argv = [str(vexmark), "-o", "o.json", "-b", "o.bin"] + (["-k"] if keep else [])
    _, written = timed(argv, cwd=work, env=env)
    ended = time.monotonic()
    return max(0.0, ended - float(sent_log.read_text().split()[-1])), written


def outputs_of(work):
    """What a download run left: every file's name and bytes' digest."""
    found = {}
    for path in sorted(work.iterdir()):
        digest = subprocess.run(["sha256sum", str(path)], check=True, capture_output=True, text=True)
        found[path.name] = digest.stdout.split()[0]
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build/release"))
    parser.add_argument("--base", help="an earlier vexmark binary to run beside, on the download route")
    parser.add_argument("--rounds", type=int, default=5)
    data = Path(os.environ.get("VEXMARK_DATA", REPO.parent / "shared/data"))
    parser.add_argument("archive", nargs="?", default=str(data / "ACE-World-Database-vTEST.sql.zip"))
    args = parser.parse_args()
    build = Path(args.build).resolve()
    archive = Path(args.archive).resolve()
    vexmark = build / "src/bin/vexmark/vexmark"
    extract_tool = build / "bench/extract_tool"
    for tool in (vexmark, extract_tool):
        if not tool.exists():
            sys.exit(f"no {tool}: build first (scripts/build release)")
    binaries = {"": vexmark}
    if args.base:
        binaries = {"base ": Path(args.base).resolve(), "this ": vexmark}

    ratios = {"zip job / unzip -p": [], "floor (inflate only) / unzip -p": []}
    absolute = {"unzip -p (s)": [], "zip job (s)": [], "floor (s)": []}
    downloads = {}
    with tempfile.TemporaryDirectory() as scratch:
        servers = {}
        try:
            for label, rate in RATES.items():
                server_dir = Path(scratch, "server-" + str(len(servers)))
                server_dir.mkdir()
                server, port = start_server(server_dir, archive, rate)
                servers[label] = (server, server_dir, client_environment(server_dir, port))
            for _ in range(args.rounds):
                unzip, _ = timed(["unzip", "-p", str(archive)])
                work = Path(tempfile.mkdtemp(dir=scratch))
                job, _ = timed([str(vexmark), "-i", str(archive), "-o", "o.json", "-b", "o.bin"], cwd=work)
                floor, _ = timed([str(extract_tool), "--null", str(archive)], cwd=work)
                subprocess.run(["rm", "-rf", str(work)], check=True)
                absolute["unzip -p (s)"].append(unzip)
                absolute["zip job (s)"].append(job)
                absolute["floor (s)"].append(floor)
                ratios["zip job / unzip -p"].append(job / unzip)
                ratios["floor (inflate only) / unzip -p"].append(floor / unzip)
                for label, (_, server_dir, env) in servers.items():
                    for keep in (False, True):
                        left = {}
                        for name, binary in binaries.items():
                            work = Path(tempfile.mkdtemp(dir=scratch))
                            after, written = download_run(binary, server_dir, env, work, keep)
                            left[name] = outputs_of(work)
                            subprocess.run(["rm", "-rf", str(work)], check=True)
                            key = f"{name}download {label}{' -k' if keep else ''}"
                            downloads.setdefault(key + ": after last byte (s)", []).append(after)
                            downloads.setdefault(key + ": MB written", []).append(written / 1e6)
                        if len(set(map(json.dumps, left.values()))) != 1:
                            sys.exit(f"the runs left different files: {left}")
        finally:
            for server, _, _ in servers.values():
                server.kill()
    print(f"{archive.name}, {args.rounds} rounds")
    for label, values in {**absolute, **ratios, **downloads}.items():
        print(summary(label, values))
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"{'largest peak RSS of a child':<34} {rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
