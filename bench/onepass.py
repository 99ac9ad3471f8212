#!/usr/bin/env python3
"""The whole job on a ZIP archive against `unzip -p ARCHIVE > /dev/null`, in
side-by-side rounds:

  zip job      vexmark -i ARCHIVE -o o.json -b o.bin, into an empty directory
  floor        the entry's inflation alone into a null sink (extract_tool --null)
  download     the download route without -k against the local HTTPS test
               server serving the archive, beside `curl -o /dev/null` of the
               same URL: the difference is the time from the last byte
               received to the end; and the bytes the run wrote to disk

  bench/onepass.py [--build DIR] [--rounds N] [ARCHIVE.zip]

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


def start_server(directory, archive):
    make_certificates(directory)
    document = {"assets": [{"name": archive.name, "browser_download_url": "{base}/download"}]}
    routes = {"/repos/ACEmulator/ACE-World-16PY-Patches/releases/latest": {"body": json.dumps(document)},
              "/download": {"body_file": str(archive)}}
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
    return f"{label:<34} min {min(values):6.3f}  median {statistics.median(values):6.3f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(REPO / "build/release"))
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

    ratios = {"zip job / unzip -p": [], "floor (inflate only) / unzip -p": [],
              "download route: after last byte (s)": [], "download route: bytes written": []}
    absolute = {"unzip -p (s)": [], "zip job (s)": [], "floor (s)": []}
    with tempfile.TemporaryDirectory() as scratch:
        server_dir = Path(scratch, "server")
        server_dir.mkdir()
        server, port = start_server(server_dir, archive)
        env = dict(os.environ, VEXMARK_API_URL=f"https://127.0.0.1:{port}", SSL_CERT_FILE=str(server_dir / "ca.pem"),
                   VEXMARK_LOG="off", no_proxy="127.0.0.1", NO_PROXY="127.0.0.1")
        for name in ("https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
            env.pop(name, None)
        try:
            for _ in range(args.rounds):
                unzip, _ = timed(["unzip", "-p", str(archive)])
                work = Path(tempfile.mkdtemp(dir=scratch))
                job, _ = timed([str(vexmark), "-i", str(archive), "-o", "o.json", "-b", "o.bin"], cwd=work)
                floor, _ = timed([str(extract_tool), "--null", str(archive)], cwd=work)
                subprocess.run(["rm", "-rf", str(work)], check=True)
                work = Path(tempfile.mkdtemp(dir=scratch))
                fetch, _ = timed(["curl", "-s", "--cacert", str(server_dir / "ca.pem"), "-o", "/dev/null",
                                  f"https://127.0.0.1:{port}/download"], env=env)
                download, written = timed([str(vexmark), "-o", "o.json"], cwd=work, env=env)
                subprocess.run(["rm", "-rf", str(work)], check=True)
                absolute["unzip -p (s)"].append(unzip)
                absolute["zip job (s)"].append(job)
                absolute["floor (s)"].append(floor)
                ratios["zip job / unzip -p"].append(job / unzip)
                ratios["floor (inflate only) / unzip -p"].append(floor / unzip)
                ratios["download route: after last byte (s)"].append(max(0.0, download - fetch))
                ratios["download route: bytes written"].append(written)
        finally:
            server.kill()
    print(f"{archive.name}, {args.rounds} rounds")
    for label, values in {**absolute, **ratios}.items():
        print(summary(label, values))
    rss = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    print(f"{'largest peak RSS of a child':<34} {rss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
