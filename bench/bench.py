#!/usr/bin/env python3
"""Times kelbrin-unzip against unzip, 7z and bsdtar on the benchmark corpus (run by run.sh).

Every program extracts each archive into a fresh empty folder, interleaved with the others,
several times; the table shows the median time, the output rate, the peak resident memory
and each program's time divided by ours (above 1: we are faster). The limit is zlib decoding
and checking the same archive in memory (inflate_limit) plus a plain copy of the tree.
"""
import argparse
import json
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import time

CORPORA = ["app", "tiny", "many", "huge"]
METHODS = ["deflate", "deflate64", "stored"]
FIXED_MTIME = 1718454610  # 2024-06-15, so that archives come out the same every time


def log(*args):
    print(*args, flush=True)


class Timed:
    """One run: wall seconds, CPU seconds (user + system), peak RSS in KiB, exit status."""

    def __init__(self, wall, cpu, rss, status, err):
        self.wall, self.cpu, self.rss, self.status, self.err = wall, cpu, rss, status, err


def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime


def run_timed(argv, rss_file):
    """Runs argv under GNU time, which gives the peak RSS (a child forked by Python would report
    the interpreter's own pages). CPU time is the change in what the children used; on a busy
    machine it says more than the wall time, which includes waiting for a processor."""
    cpu = children_cpu()
    start = time.perf_counter()
    r = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + argv,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    wall = time.perf_counter() - start
    cpu = children_cpu() - cpu
    with open(rss_file) as f:
        rss = int(f.read().split()[-1])
    t = Timed(wall, cpu, rss, r.returncode, r.stderr.decode(errors="replace")[-300:])
    t.out = r.stdout.decode(errors="replace")
    return t


def tree_bytes(root):
    total = files = 0
    for d, _, names in os.walk(root):
        for n in names:
            total += os.lstat(os.path.join(d, n)).st_size
            files += 1
    return total, files


def wanted(only, corpus, method=None):
    """Whether BENCH_ONLY (archive or corpus names; empty: all) takes this corpus or archive."""
    if not only or corpus in only:
        return True
    return any(n.split("-")[0] == corpus and (method is None or n == f"{corpus}-{method}") for n in only)


def make_corpus(args, base, only):
    """Generates each corpus once per scale (a corpus added later is made on its own)."""
    src = os.path.join(base, "src")
    for corpus in CORPORA:
        if not wanted(only, corpus):
            continue
        done = os.path.join(base, f".corpus-{corpus}-done")
        if os.path.exists(done):
            continue
        tree = os.path.join(src, corpus)
        shutil.rmtree(tree, ignore_errors=True)
        log(f"generating corpus {corpus} (scale {args.scale}) in {src}")
        subprocess.run([os.path.join(args.bin, "make_corpus"), src, str(args.scale), corpus], check=True)
        for d, dirs, names in os.walk(tree):
            for n in names + dirs:
                os.utime(os.path.join(d, n), (FIXED_MTIME, FIXED_MTIME))
        open(done, "w").close()
    return src


def pack(src_tree, archive, method):
    if os.path.exists(archive):
        return
    log(f"packing {os.path.basename(archive)}")
    tmp = archive + ".tmp.zip"
    if os.path.exists(tmp):
        os.remove(tmp)
    entries = sorted(os.listdir(src_tree))
    if method == "deflate":
        cmd = ["zip", "-q", "-r", "-X", "-6", tmp] + entries
    elif method == "stored":
        cmd = ["zip", "-q", "-r", "-X", "-0", tmp] + entries
    else:
        cmd = ["7z", "a", "-tzip", "-mm=Deflate64", "-mmt=2", "-bso0", "-bsp0", tmp] + entries
    subprocess.run(cmd, cwd=src_tree, check=True)
    os.replace(tmp, archive)


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    os.sync()  # so that one run's write-back does not land in the next run's time


def tool_commands(args):
    tools = {"kelbrin-unzip": lambda a, o: [args.kelbrin, a, o],
             # the same program with every file written on the main thread
             "kelbrin 1 worker": lambda a, o: ["env", "KELBRIN_UNZIP_WORKERS=1", args.kelbrin, a, o]}
    if args.kelbrin_base:  # the same program from another commit: a change's before and after
        tools["kelbrin base"] = lambda a, o: [args.kelbrin_base, a, o]
    if args.kelbrin_stream:  # the same engine with every entry streamed by our own decoder
        tools["kelbrin streamed"] = lambda a, o: [args.kelbrin_stream, a, o]
    if args.kelbrin_zlib:  # the engine before: zlib, everything streamed, one thread
        tools["kelbrin zlib"] = lambda a, o: [args.kelbrin_zlib, a, o]
    return tools | {
        "unzip": lambda a, o: ["unzip", "-q", "-o", a, "-d", o],
        "7z x": lambda a, o: ["7z", "x", "-y", "-bso0", "-bsp0", "-o" + o, a],
        "bsdtar": lambda a, o: ["bsdtar", "-xf", a, "-C", o],
    }


def same_tree(expected, actual):
    r = subprocess.run(["diff", "-r", "-q", expected, actual], stdout=subprocess.PIPE,
                       stderr=subprocess.STDOUT)
    return r.returncode == 0, r.stdout.decode(errors="replace")[:300]


def bench_archive(args, name, archive, src_tree, out):
    tools = tool_commands(args)
    names = list(tools)
    rss_file = out + ".rss"
    results = {t: {"runs": [], "failed": None} for t in names}
    for run in range(args.runs):
        order = names[run % len(names):] + names[:run % len(names)]  # nobody always goes first
        for t in order:
            if results[t]["failed"]:
                continue
            fresh(out)
            r = run_timed(tools[t](archive, out), rss_file)
            if r.status != 0:
                last = r.err.strip().splitlines()[-1] if r.err.strip() else ""
                results[t]["failed"] = f"exit {r.status}: {last}"
                continue
            if t == "kelbrin-unzip" and run == 0:
                ok, diff = same_tree(src_tree, out)
                if not ok:
                    results[t]["failed"] = "wrong output: " + diff
                    continue
            results[t]["runs"].append(r)
    shutil.rmtree(out, ignore_errors=True)

    # The limit: decoding in memory, and writing the tree (cp -r); the check; 7-Zip's test
    # where zlib cannot decode.
    limit = {"inflate": [], "libdeflate": [], "copy": [], "tree": [], "check": [], "7z t": []}
    for _ in range(args.runs):
        for key, extra in (("inflate", []), ("libdeflate", ["--libdeflate"])):
            r = run_timed([os.path.join(args.bin, "inflate_limit")] + extra + [archive], rss_file)
            words = r.out.split()
            if r.status == 0 and words and words[0] != "unsupported":
                limit[key].append(Timed(float(words[0]), float(words[1]), r.rss, 0, ""))
        shutil.rmtree(out, ignore_errors=True)
        os.sync()
        limit["copy"].append(run_timed(["cp", "-r", src_tree, out], rss_file))
        shutil.rmtree(out, ignore_errors=True)
        os.sync()
        r = run_timed([os.path.join(args.bin, "make_tree"), src_tree, out], rss_file)
        words = r.out.split()
        if r.status == 0 and words:
            limit["tree"].append(Timed(float(words[0]), float(words[1]), r.rss, 0, ""))
        shutil.rmtree(out, ignore_errors=True)
        r = run_timed([os.path.join(args.bin, "check_zip"), archive], rss_file)
        if r.status == 0:
            limit["check"].append(r)
        if not limit["inflate"]:
            r = run_timed(["7z", "t", "-bso0", "-bsp0", archive], rss_file)
            if r.status == 0:
                limit["7z t"].append(r)
    return results, limit


def medians(runs):
    """(median wall, median CPU) of a list of runs, or None."""
    if not runs:
        return None
    return statistics.median(r.wall for r in runs), statistics.median(r.cpu for r in runs)


def fmt_s(x):
    return "-" if x is None else f"{x:.3f}"


def report(name, size, files, archive_size, results, limit):
    mb = size / 1e6
    us = medians(results["kelbrin-unzip"]["runs"])
    lines = [f"### {name}: {files} files, {mb:.1f} MB out of a {archive_size / 1e6:.1f} MB archive",
             "", "| program | wall s | MB/s | CPU s | peak RSS MB | its wall / ours | its CPU / ours |",
             "|---|---:|---:|---:|---:|---:|---:|"]
    summary = {"archive": name, "mb": mb, "files": files}
    for t, r in results.items():
        m = medians(r["runs"])
        if r["failed"] or not m:
            lines.append(f"| {t} | failed: {r['failed']} | | | | | |")
            summary[t] = None
            continue
        rss = max(x.rss for x in r["runs"]) / 1024
        ratios = f"{m[0] / us[0]:.2f} | {m[1] / us[1]:.2f}" if us else "- | -"
        lines.append(f"| {t} | {m[0]:.3f} | {mb / m[0]:.0f} | {m[1]:.3f} | {rss:.1f} | {ratios} |")
        summary[t] = {"wall": m[0], "cpu": m[1], "rss_mb": rss}
    lines.append("")
    copy = medians(limit["copy"])
    decode = medians(limit["inflate"])
    label = "zlib inflate + CRC in memory"
    if not decode:
        decode = medians(limit["7z t"])
        label = "zlib has no Deflate64; reference instead: 7z t (decode + CRC, no writes)"
    if decode:
        total = (decode[0] + copy[0], decode[1] + copy[1])
        line = (f"- limit: {label} {decode[0]:.3f} s wall / {decode[1]:.3f} s CPU"
                f" + cp -r {copy[0]:.3f} / {copy[1]:.3f} = {total[0]:.3f} / {total[1]:.3f}")
        if us:
            line += f"; ours / limit = {us[0] / total[0]:.2f} wall, {us[1] / total[1]:.2f} CPU"
        lines.append(line)
        summary["limit"] = {"wall": total[0], "cpu": total[1], "decoder": label}
    tree = medians(limit["tree"])
    if tree:
        lines.append(f"- the tree made with the fewest calls (mkdir; open, write, futimens, close; one thread,"
                     f" nothing decoded): {tree[0]:.3f} s wall / {tree[1]:.3f} s CPU")
        summary["tree"] = {"wall": tree[0], "cpu": tree[1]}
    whole = medians(limit["libdeflate"])
    if whole and medians(limit["inflate"]):
        zlib_wall = medians(limit["inflate"])[0]
        lines.append(f"- libdeflate + CRC in memory {whole[0]:.3f} s wall / {whole[1]:.3f} s CPU"
                     f" = {whole[0] / zlib_wall:.2f} of zlib's")
        summary["libdeflate"] = {"wall": whole[0], "cpu": whole[1]}
    if medians(limit["inflate"]):
        summary["zlib"] = dict(zip(("wall", "cpu"), medians(limit["inflate"])))
    check = medians(limit["check"])
    if check:
        lines.append(f"- CheckZipFile (decode + CRC, no writes): {check[0]:.3f} s wall / {check[1]:.3f} s CPU")
        summary["check"] = {"wall": check[0], "cpu": check[1]}
    text = "\n".join(lines) + "\n"
    log(text)
    return text, summary


def zlib_ratios(summaries):
    """Each program's wall time divided by zlib's in-memory inflate + CRC-32 of the same corpus's
    deflate archive in the same run (so Deflate64 and stored archives are held against it too)."""
    zlib = {s["archive"].split("-")[0]: s["zlib"]["wall"] for s in summaries
            if s["archive"].endswith("-deflate") and s.get("zlib")}
    names = ["kelbrin-unzip", "kelbrin base", "kelbrin 1 worker", "kelbrin streamed", "kelbrin zlib", "unzip", "7z x", "bsdtar",
             "libdeflate", "tree"]
    lines = ["| archive | zlib inflate + CRC s | " + " | ".join(names) + " | ours / fastest peer | our peak RSS MB |",
             "|---|---:|" + "---:|" * (len(names) + 2)]
    for s in summaries:
        base = zlib.get(s["archive"].split("-")[0])
        if not base:
            continue
        cells = [f"{s[n]['wall'] / base:.2f}" if s.get(n) else "-" for n in names]
        peers = [s[p]["wall"] for p in ("unzip", "7z x", "bsdtar") if s.get(p)]
        us = s.get("kelbrin-unzip")
        best = f"{us['wall'] / min(peers):.2f}" if us and peers else "-"
        rss = f"{us['rss_mb']:.1f}" if us else "-"
        lines.append(f"| {s['archive']} | {base:.3f} | " + " | ".join(cells) + f" | {best} | {rss} |")
    return "\n".join(lines) + "\n"


# The goals (bench/README.md): wall time at most these times the fastest peer's of the same run,
# by corpus, for every method; at most these times zlib's in-memory inflate + CRC-32 of the
# corpus's deflate archive in the same run; peak RSS within MEMORY_GOAL_MB.
PEER_GOALS = {"app": 0.5, "huge": 0.5, "many": 0.7, "tiny": 1.0}
ZLIB_GOALS = {"app-deflate": 0.7, "app-deflate64": 0.5, "many-deflate": 5.0, "huge-deflate": 0.6,
              "huge-deflate64": 0.5}
MEMORY_GOAL_MB = 64


def goals(summaries):
    """Each archive against the goals: the figure, the goal, and whether it is met."""
    zlib = {s["archive"].split("-")[0]: s["zlib"]["wall"] for s in summaries
            if s["archive"].endswith("-deflate") and s.get("zlib")}

    def against(value, goal):
        return f"{value:.2f} (goal {goal:g}, {'met' if value <= goal else 'NOT met'})"

    lines = ["| archive | ours / fastest peer, wall | ours / zlib in memory, wall | our peak RSS MB |",
             "|---|---|---|---|"]
    for s in summaries:
        name, us = s["archive"], s.get("kelbrin-unzip")
        if not us:
            lines.append(f"| {name} | failed | | |")
            continue
        corpus = name.split("-")[0]
        peers = [s[p]["wall"] for p in ("unzip", "7z x", "bsdtar") if s.get(p)]
        peer = against(us["wall"] / min(peers), PEER_GOALS[corpus]) if peers and corpus in PEER_GOALS else "-"
        zlib_text = "-"
        if name in ZLIB_GOALS and zlib.get(corpus):
            zlib_text = against(us["wall"] / zlib[corpus], ZLIB_GOALS[name])
        lines.append(f"| {name} | {peer} | {zlib_text} | {us['rss_mb']:.1f} "
                     f"({'within' if us['rss_mb'] <= MEMORY_GOAL_MB else 'OVER'} {MEMORY_GOAL_MB}) |")
    return "\n".join(lines) + "\n"


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def versions():
    def first_line(cmd, pick=0):
        try:
            out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout
            lines = [l for l in out.decode(errors="replace").splitlines() if l.strip()]
            return lines[pick].strip() if lines else "?"
        except OSError:
            return "missing"
    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    return {
        "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
        "machine": f"{os.cpu_count()} CPUs, {cpu}, {platform.system()} {platform.release()}",
        "unzip": first_line(["unzip", "-v"]),
        "7z": first_line(["7z"], 0),
        "bsdtar": first_line(["bsdtar", "--version"]),
        "zip": first_line(["zip", "-v"], 1),
    }


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--kelbrin", required=True)
    p.add_argument("--kelbrin-base", help="kelbrin-unzip built from another commit")
    p.add_argument("--base-name", help="that commit")
    p.add_argument("--kelbrin-stream", help="kelbrin-unzip built to stream every entry")
    p.add_argument("--kelbrin-zlib", help="kelbrin-unzip as it was with zlib and one thread")
    p.add_argument("--bin", required=True)
    p.add_argument("--work", required=True)
    args = p.parse_args()
    args.scale = float(os.environ.get("BENCH_SCALE", "1"))
    args.runs = int(os.environ.get("BENCH_RUNS", "3"))
    only = os.environ.get("BENCH_ONLY", "").split()
    for tool in ["unzip", "7z", "bsdtar", "zip", "diff", "cp", "/usr/bin/time"]:
        if not shutil.which(tool):
            sys.exit(f"{tool} is missing (scripts/install-deps.sh installs it)")

    base = os.path.join(args.work, f"scale-{args.scale:g}")
    os.makedirs(os.path.join(base, "archives"), exist_ok=True)
    src = make_corpus(args, base, only)
    info = versions()
    log(f"{info['date']}; {info['machine']}; runs {args.runs}; scale {args.scale:g}; load {load()}")
    log(f"df: {shutil.disk_usage(args.work).free / 1e9:.0f} GB free in {args.work}\n")

    texts, summaries = [], []
    for corpus in CORPORA:
        if not wanted(only, corpus):
            continue
        tree = os.path.join(src, corpus)
        size, files = tree_bytes(tree)
        for method in METHODS:
            name = f"{corpus}-{method}"
            if not wanted(only, corpus, method):
                continue
            archive = os.path.abspath(os.path.join(base, "archives", name + ".zip"))
            pack(tree, archive, method)
            if args.runs == 0:  # BENCH_RUNS=0: only make the corpus and the archives
                continue
            results, limit = bench_archive(args, name, archive, tree, os.path.join(base, "out"))
            text, summary = report(name, size, files, os.path.getsize(archive), results, limit)
            texts.append(text)
            summaries.append(summary)

    summary = goals(summaries)
    log("### goals (below 1.00 against peers: we are faster)\n\n" + summary)
    texts.append("### goals\n\n" + summary)
    ratios = zlib_ratios(summaries)
    log("### wall time / zlib's in-memory inflate + CRC-32 of the corpus's deflate archive, same run\n\n" + ratios)
    texts.append("### against zlib in memory\n\n" + ratios)
    with open(os.path.join(base, "results.json"), "w") as f:
        json.dump({"info": info, "runs": args.runs, "scale": args.scale, "archives": summaries}, f,
                  indent=1)
    with open(os.path.join(base, "results.md"), "w") as f:
        f.write("\n".join(texts))
    log(f"load at the end: {load()}")
    log(f"results: {base}/results.md and results.json")
    for k, v in info.items():
        log(f"{k}: {v}")


if __name__ == "__main__":
    main()
