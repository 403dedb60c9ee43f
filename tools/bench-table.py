#!/usr/bin/env python3
"""Runs the benchmarks and prints a table of ours/peer time ratios.

Each row pairs one of our benchmarks with the peer library's benchmark of the same work. A row counts only
when both sides ran without error (every benchmark checks its own result before its time counts) and the
counters named for the pair agree (hit counts, vertex counts, resolved references, ...). Times are medians
over the repetitions: CPU time for single-threaded work, wall time for the worker pool.

    tools/bench-table.py                      # configure and build build/bench if needed, run everything
    tools/bench-table.py --cpus 6,7 --repetitions 9 --only TAabbTree,ThreadPool
    tools/bench-table.py --cpus 7,0,1,2,3,4,5,6 --repetitions 3 --only PhysicsStep  # ours on 8 workers

The machine is shared: pin to cores nobody else uses (--cpus; single-threaded benchmarks run on the first,
the worker pool on all of them) and quote ratios, not absolute times.
"""
import argparse
import json
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# (binary, our benchmark (regex over names), peer name made from its match, counters that must agree,
#  time field, tolerance on the counters as a fraction)
PAIRS = [
    ("ThreadPool", r"poolAddWaitAll/(\d+)", r"tbbTaskGroup/\1", [], "real_time", 0),
    ("TAabbTree", r"BM_(Insert|Update|QueryBox|QuerySegment|QueryPairsSelf|QueryPairsCross)_Ours(/\d+)?",
     r"BM_\1_Bullet\2", ["hits", "leaves"], "cpu_time", 0),
    # Our skin merges every point within 0.01 of a face; qhull's W0.01 keeps some of them (more vertices
    # on the big clouds): the counts must agree within 15%, and both are shown.
    ("TConvexHull", r"BM_Hull_Ours/(\d+)", r"BM_Hull_Qhull/\1", ["vertices"], "cpu_time", 0.15),
    ("THashMap", r"(find|insert)/(pointer|string)/THashMap/(\d+)", r"\1/\2/absl::flat_hash_map/\3", [], "cpu_time", 0),
    ("THashMap", r"(find|insert)/(pointer|string)/THashMap/(\d+)", r"\1/\2/std::unordered_map/\3", [], "cpu_time", 0),
    ("EntityIndex", r"BM_EntityIndexResolve", r"BM_UnorderedMapResolve", ["references"], "cpu_time", 0),
    ("CompressedStream", r"BM_CompressedStreamTypedReads", r"BM_ZlibUncompressOneShot", [], "cpu_time", 0),
    ("CompressedStream", r"BM_CompressedStreamTypedReads", r"BM_LibdeflateOneShot", [], "cpu_time", 0),
    ("Image", r"pngTPngReader", r"pngSpng", [], "cpu_time", 0),
    ("Image", r"jpegTJpegReader", r"jpegStbImage", [], "cpu_time", 0),
    ("Xml", r"loadAndWalkTXmlReader", r"loadAndWalkPugixml", [], "cpu_time", 0),
    ("LevelXml", r"BM_EditorReadAndResolve", r"BM_PugixmlParseAndWalk", ["bytes"], "cpu_time", 0),
    ("VoxFile", r"BM_VoxFileLoad", r"BM_ReadBytesWarm", ["voxels"], "cpu_time", 0),
    ("Lua", r"BM_Callback_Registered", r"BM_Callback_PlainCFunction", ["sum"], "cpu_time", 0),
    ("TPoolAllocator", r"scriptMixPool", r"scriptMixMalloc", [], "cpu_time", 0),
    ("TPoolAllocator", r"scriptMixPool", r"scriptMixPmrPool", [], "cpu_time", 0),
    ("TString", r"(appendPieces|compareKeys)TString", r"\1StdString", ["length", "signs"], "cpu_time", 0),
    ("TString", r"hashKeysTString", r"hashKeysStdHash", ["keys"], "cpu_time", 0),
    ("TArray", r"append/(pointer|TString)/TArray/(\d+)", r"append/\1/std::vector/\2", ["elements"], "cpu_time", 0),
    ("Math", r"(quatMultiply|quatRotate|transformMultiply)", lambda m: "glm" + m.group(1)[0].upper() + m.group(1)[1:],
     ["sum"], "cpu_time", 1e-4),
    ("TIslandGraph", r"BM_FindIslands_Ours/(\d+)", r"BM_FindIslands_UnionFind/\1", [], "cpu_time", 0),
    ("Font", r"BM_TFontLatin1/(\d+)", r"BM_StbPackFontRanges/\1", [], "cpu_time", 0),
    ("TTexture", r"pngLinearTPngReader", r"pngLinearStbImage", [], "cpu_time", 0),
    ("SceneQuery", r"SceneRaycast/ours", r"SceneRaycast/bruteForce", ["hits"], "cpu_time", 0),
    ("AudioMixer", r"BM_DecodeOurs", r"BM_DecodeVorbisfile", ["bytes"], "cpu_time", 0),
    ("ParticleSystem", r"BM_ParticlePairs_Ours/(\d+)/0", r"BM_ParticlePairs_Nanoflann/\1", ["pairs"], "real_time", 0),
    # One whole run per repetition; its time is the median step of steps 60..659. Scene, sleeping, workers.
    ("PhysicsStep", r"BM_PhysicsStepOurs/(\d)/(\d)/\d+", r"BM_PhysicsStepBullet/\1/\2", [], "real_time", 0),
    # A script function from Lua beside the C++ call it wraps; Raycast's hits must agree.
    ("ScriptCall", r"BM_(GetTime|GetTagValue)_Lua", r"BM_\1_Cpp", [], "cpu_time", 0),
    ("ScriptCall", r"BM_Raycast_Lua", r"BM_Raycast_Cpp", ["hits"], "cpu_time", 0),
    ("ScriptTrigger", r"TriggerEmpty/script", r"TriggerEmpty/everyCell", ["highest"], "cpu_time", 0),
]

# Counters shown for both sides without being required to agree (the engines do different work for the
# same scene: the figures say how different, and how well each did).
SHOWN = {"PhysicsStep": ["timed_steps", "pairs", "contacts", "rows", "row_updates", "ns_per_row_update", "fell_s", "penetration",
                         "mean_pen", "standing", "lost", "sleep_s"]}

# Binaries run more than once: (benchmark filter, cores) per run, cores "first" or "all" of --cpus.
SPLIT_RUNS = {
    "ThreadPool": [(None, "all")],
    "PhysicsStep": [("BM_PhysicsStepBullet|BM_PhysicsStepOurs/[0-9]/[0-9]/0/", "first"),
                    ("BM_PhysicsStepOurs/[0-9]/[0-9]/[1-9]", "all")],
    "ParticleSystem": [("Nanoflann|/0/|/0$|BM_ParticleMesh", "first"), ("/8/|/8$", "all")],
}

# Benchmarks with no peer, or too slow to repeat: left out unless asked for by --filter.
SKIP = {"EntityIndex": "BM_LinearScanResolve", "VoxFile": "BM_Segment"}


def build(build_dir, jobs):
    if not os.path.exists(os.path.join(build_dir, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build_dir, "-DCMAKE_BUILD_TYPE=Release", "-DBROKVALE_TESTS=OFF",
                        "-DBROKVALE_BENCH=ON"], check=True)
    subprocess.run(["cmake", "--build", build_dir, "-j", str(jobs)], check=True)


def run(binary, cpus, repetitions, min_time):
    # The pool uses every core given; everything else runs on the first.
    runs = {}
    for benchmark_filter, cores in SPLIT_RUNS.get(binary, [(None, "first")]):
        taskset = cpus if cores == "all" else cpus.split(",")[0]
        command = ["taskset", "-c", taskset, binary_path(binary), "--benchmark_format=json",
                   "--benchmark_repetitions=%d" % repetitions, "--benchmark_report_aggregates_only=true"]
        if min_time:
            command.append("--benchmark_min_time=%s" % min_time)
        if benchmark_filter:
            command.append("--benchmark_filter=%s" % benchmark_filter)
        elif binary in SKIP:
            command.append("--benchmark_filter=-%s" % SKIP[binary])
        result = subprocess.run(command, capture_output=True, text=True, cwd=ROOT)
        if result.returncode != 0 or not result.stdout.strip():
            print("%s failed:\n%s" % (binary, result.stderr), file=sys.stderr)
            continue
        collect(runs, json.loads(result.stdout)["benchmarks"])
    return runs


def collect(runs, entries):
    for entry in entries:
        # Wall-time benchmarks carry "/real_time" or "/manual_time" in their names, and those of a fixed
        # iteration count "/iterations:N".
        name = re.sub(r"/(real_time|manual_time|iterations:\d+)", "", entry.get("run_name", entry["name"]))
        record = runs.setdefault(name, {"error": None, "median": None})
        if entry.get("error_occurred"):
            record["error"] = entry.get("error_message", "error")
        elif entry.get("aggregate_name") == "median":
            record["median"] = entry


def binary_path(binary):
    return os.path.join(ARGS.build, "bench", "bench_" + binary)


def unit_scale(entry, field):
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
    return entry[field] * scale


def check(ours, peer, counters, tolerance):
    for side, record in (("ours", ours), ("peer", peer)):
        if record is None:
            return False, "%s missing" % side
        if record["error"]:
            return False, "%s: %s" % (side, record["error"])
        if record["median"] is None:
            return False, "%s: no median" % side
    notes = []
    for counter in counters:
        a = ours["median"].get(counter)
        b = peer["median"].get(counter)
        if a is None and b is None:
            continue
        if a is None or b is None:
            return False, "%s only on one side" % counter
        if abs(a - b) > tolerance * max(abs(a), abs(b)):
            return False, "%s %g != %g" % (counter, a, b)
        notes.append("%s %g" % (counter, a) if a == b else "%s %g~%g" % (counter, a, b))
    return True, ", ".join(notes) if notes else "checked in the benchmark"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "bench"), help="Release build folder")
    parser.add_argument("--cpus", default="2,3", help="cores for taskset (the pool uses all, the rest the first)")
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--min-time", default="", help="passed on as --benchmark_min_time")
    parser.add_argument("--only", default="", help="comma-separated benchmark files (ThreadPool, TAabbTree, ...)")
    parser.add_argument("--jobs", type=int, default=3, help="compile jobs when building")
    parser.add_argument("--no-build", action="store_true")
    global ARGS
    ARGS = parser.parse_args()
    ARGS.build = os.path.abspath(ARGS.build)
    if not ARGS.no_build:
        build(ARGS.build, ARGS.jobs)

    wanted = [name for name in ARGS.only.split(",") if name]
    binaries = []
    for pair in PAIRS:
        if pair[0] not in binaries and (not wanted or pair[0] in wanted):
            binaries.append(pair[0])

    rows = []
    failures = 0
    for binary in binaries:
        print("running %s ..." % binary, file=sys.stderr)
        runs = run(binary, ARGS.cpus, ARGS.repetitions, ARGS.min_time)
        for name_binary, pattern, peer_template, counters, field, tolerance in PAIRS:
            if name_binary != binary:
                continue
            for name in runs:
                match = re.fullmatch(pattern, name)
                if not match:
                    continue
                peer_name = peer_template(match) if callable(peer_template) else match.expand(peer_template)
                ok, note = check(runs.get(name), runs.get(peer_name), counters, tolerance)
                ratio = None
                if ok:
                    ours_time = unit_scale(runs[name]["median"], field)
                    peer_time = unit_scale(runs[peer_name]["median"], field)
                    ratio = ours_time / peer_time if peer_time > 0 else None
                    shown = ["%s %.4g/%.4g" % (counter, runs[name]["median"][counter], runs[peer_name]["median"][counter])
                             for counter in SHOWN.get(binary, [])
                             if counter in runs[name]["median"] and counter in runs[peer_name]["median"]]
                    note = ", ".join([note] + shown) if shown else note
                    rows.append((name, peer_name, ours_time, peer_time, ratio, note))
                else:
                    failures += 1
                    rows.append((name, peer_name, None, None, None, "NOT COMPARED: " + note))

    header = ("ours", "peer", "ours", "peer", "ours/peer", "same work")
    print("%-42s %-40s %12s %12s %9s  %s" % header)
    for name, peer_name, ours_time, peer_time, ratio, note in rows:
        def fmt(ns):
            if ns is None:
                return "-"
            for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
                if ns >= scale:
                    return "%.3g %s" % (ns / scale, unit)
            return "%.3g ns" % ns
        print("%-42s %-40s %12s %12s %9s  %s" % (name, peer_name, fmt(ours_time), fmt(peer_time),
                                                 "%.2f" % ratio if ratio is not None else "-", note))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
