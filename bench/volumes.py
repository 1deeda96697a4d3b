"""The disk-image rows of bench/README.md, for bench/volumes.sh: every picture
out of a 1440K HFS image, and the listing of an HFS image of 1,000 files,
against hfsutils (hmount, then hcopy or hls) with netpbm, in paired rounds.
The outputs are checked equal to the peers' (decoded pels).

Each side is timed by hyperfine, as bench/run.py times its rows: Pelorin's
one program without a shell (-N), the peer's pipeline of programs through
the shell it needs, whose own start hyperfine measures and takes off.  A
round is one hyperfine call for each side, the median of its runs; timing
through Python's subprocess instead adds its fork and exec to both sides
(about a millisecond here, a fifth of a listing) and the shell's start to
the peer's."""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, cwd, env, shell=False):
    subprocess.run(command, cwd=cwd, env=env, shell=shell, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def hyperfine(command, cwd, env, shell, runs, prepare=None):
    """The median wall time (s) of command's runs, in cwd with env."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        args = ["hyperfine", "--style", "none", "--export-json", out.name, "--runs", str(runs), "--warmup", "2"]
        if not shell:
            args.append("-N")
        if prepare:
            args += ["--prepare", prepare]
        subprocess.run(args + [command], cwd=cwd, env=env, check=True, stdout=subprocess.DEVNULL)
        return json.load(open(out.name))["results"][0]["median"]


def fmt(seconds):
    return f"{seconds * 1000:.2f} ms" if seconds < 1 else f"{seconds:.2f} s"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--samples", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--runs", type=int, default=30, help="hyperfine runs a round (the peer's conversion a fifth)")
    args = parser.parse_args()
    convert = os.path.join(args.build, "tools/pelorin-convert/pelorin-convert")
    samples = sorted(f for f in os.listdir(args.samples) if f.endswith(".mac"))
    work = tempfile.mkdtemp(prefix="pelorin-bench-volumes-")
    # hfsutils keeps the mounted volume in ~/.hcwd: a HOME of our own.
    env = dict(os.environ, HOME=work)
    try:
        # A 1440K volume full of pictures in four folders.
        image = os.path.join(work, "pictures.hfs")
        with open(image, "wb") as f:
            f.truncate(1474560)
        run(["hformat", "-l", "Pictures", image], work, env)
        pictures = []
        for folder in range(4):
            run(["hmkdir", f":F{folder}"], work, env)
        k = 0
        while True:
            sample = samples[k % len(samples)]
            target = f":F{k % 4}:P{k}"
            if subprocess.run(["hcopy", "-m", os.path.join(args.samples, sample), target], cwd=work, env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                # The volume is full: hcopy leaves what it wrote of the last one.
                subprocess.run(["hdel", target], cwd=work, env=env, stderr=subprocess.DEVNULL)
                break
            pictures.append(target)
            k += 1
        run(["humount"], work, env)
        paths = pictures
        peer_script = os.path.join(work, "peer.sh")
        with open(peer_script, "w") as f:
            f.write("set -e\nhmount pictures.hfs >/dev/null\nmkdir -p peer\nn=0\n")
            for path in paths:
                f.write(f"n=$((n+1)); hcopy -r '{path}' peer/tmp && macptopbm peer/tmp | pnmtopng > peer/$n.png\n")
            f.write("humount\n")
        # 1,000 small files on another 1440K volume.
        many = os.path.join(work, "many.hfs")
        with open(many, "wb") as f:
            f.truncate(1474560)
        run(["hformat", "-l", "Many", many], work, env)
        with open(os.path.join(work, "small"), "wb") as f:
            f.write(b"x" * 100)
        for folder in range(10):
            run(["hmkdir", f":D{folder}"], work, env)
        run("for i in $(seq 0 999); do hcopy -r small :D$((i % 10)):f$i; done", work, env, shell=True)
        run(["humount"], work, env)
        listed = subprocess.run([convert, "--list", many], capture_output=True, text=True, check=True).stdout
        assert len(listed.splitlines()) == 1000, len(listed.splitlines())

        # Each output folder is made afresh before each run, outside the
        # time measured.
        afresh = "bash -c 'rm -rf {0} && mkdir {0}'"
        rows = [
            (f"every picture of a 1440K HFS image ({len(paths)}) → PNG",
             lambda: hyperfine(f"{convert} pictures.hfs -o out", work, env, False, args.runs, afresh.format("out")),
             "hmount + hcopy -r each + macptopbm | pnmtopng",
             lambda: hyperfine(f"bash {peer_script}", work, env, True, max(2, args.runs // 5),
                               afresh.format("peer")), 10),
            ("--list of an HFS image of 1,000 files",
             lambda: hyperfine(f"{convert} --list many.hfs", work, env, False, args.runs),
             "hmount + hls -lR + humount",
             lambda: hyperfine("hmount many.hfs >/dev/null && hls -lR >/dev/null && humount", work, env, True,
                               args.runs), 10),
        ]
        for name, ours, peer_name, peer, target in rows:
            pairs = [(ours(), peer()) for _ in range(args.rounds)]
            mine = statistics.median(p[0] for p in pairs)
            theirs = statistics.median(p[1] for p in pairs)
            ratios = sorted(p[1] / p[0] for p in pairs)
            ratio = theirs / mine
            print(f"| {name} | {fmt(mine)} | {peer_name} {fmt(theirs)} | {ratio:.1f}× "
                  f"[{ratios[0]:.1f}–{ratios[-1]:.1f}] | ≥ {target}× | {'yes' if ratio >= target else 'no'} |")

        # The pictures equal: ours against the peer's, pel for pel.
        ours_png = []
        for root, _, files in os.walk(os.path.join(work, "out")):
            ours_png += [os.path.join(root, f) for f in files]
        peer_png = sorted(os.listdir(os.path.join(work, "peer")))
        peer_png = [p for p in peer_png if p.endswith(".png")]
        same = os.path.join(args.build, "bench/pelorin-pngsame")
        assert len(ours_png) == len(peer_png) == len(paths), (len(ours_png), len(peer_png), len(paths))
        by_path = {}
        for n, path in enumerate(paths, 1):
            by_path[path] = os.path.join(work, "peer", f"{n}.png")
        for path, theirs in by_path.items():
            mine = os.path.join(work, "out", path.strip(":").replace(":", "/") + ".png")
            subprocess.run([same, mine, theirs], check=True, stdout=subprocess.DEVNULL)
        print(f"outputs checked: {len(paths)} pictures equal to the peer's, pel for pel", file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
