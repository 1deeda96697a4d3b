#!/usr/bin/env python3
"""The rows of bench/README.md's table, for bench/run.sh.

Each row runs Pelorin and its peers side by side in one hyperfine call per
round, the order of the commands turned round each round; a figure is the
median over the rounds of each round's median, a ratio the median of the
rounds' own ratios (peer time / Pelorin time), with their spread.
"""
import argparse
import json
import math
import re
import os
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile

DEVNULL = subprocess.DEVNULL


def hyperfine(commands, runs, warmup, shell, prepares=None):
    """Median wall time (s) and mean CPU time (s) of each command; prepares,
    when given, holds one command for each to run before each of its runs."""
    with tempfile.NamedTemporaryFile(suffix='.json') as out:
        args = ['hyperfine', '--style', 'none', '--export-json', out.name,
                '--runs', str(runs), '--warmup', str(warmup)]
        if not shell:
            args.append('-N')
        for prepare in prepares or []:
            args += ['--prepare', prepare]
        subprocess.run(args + commands, check=True, stdout=DEVNULL)
        results = json.load(open(out.name))['results']
    return [(r['median'], r['user'] + r['system']) for r in results]


class Row:
    def __init__(self, work, commands, runs, warmup, shell, prepare=None, targets=None):
        self.work = work
        self.commands = commands          # [(name, command)], Pelorin first
        self.runs, self.warmup, self.shell, self.prepare = runs, warmup, shell, prepare
        self.targets = targets or {}      # peer name -> least ratio
        # prepare: command name -> what clears its outputs before each run
        self.times = {name: [] for name, _ in commands}
        self.cpu = {name: [] for name, _ in commands}
        self.ratios = {name: [] for name, _ in commands[1:]}

    def round(self, index):
        # Turn the order round so that no command always runs first.
        shift = index % len(self.commands)
        order = self.commands[shift:] + self.commands[:shift]
        prepares = [self.prepare.get(name, 'true') for name, _ in order] if self.prepare else None
        measured = hyperfine([c for _, c in order], self.runs, self.warmup, self.shell, prepares)
        got = {name: m for (name, _), m in zip(order, measured)}
        for name, (wall, cpu) in got.items():
            self.times[name].append(wall)
            self.cpu[name].append(cpu)
        ours = got[self.commands[0][0]][0]
        for name in self.ratios:
            self.ratios[name].append(got[name][0] / ours)


def viewer_lines(program, *args):
    run = subprocess.run([program, *args], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, QT_QPA_PLATFORM='offscreen'))
    if run.returncode != 0:
        raise RuntimeError(f'viewer_timing {" ".join(args)} failed: {run.stderr.strip()}')
    return dict((key, float(value)) for key, value in (line.split() for line in run.stdout.splitlines()))


def measure_viewer(program, picture, viewer, starts=7):
    """One round of the viewer's rows: the median of 15 Opens (and the memory
    once the last is painted), and start-up
    against a bare Qt window, a fresh process each, the two taken in turn."""
    opens = viewer_lines(program, 'open', picture, '15')
    viewer.setdefault('open', []).append(opens['open_to_paint_ms'])
    viewer.setdefault('shown_rss', []).append(opens['shown_rss_kib'])
    ours, bare, sized = [], [], []
    for _ in range(starts):
        ours.append(viewer_lines(program, 'start'))
        # The bare window both at Qt's own size for it and at the viewer's
        # window's size: a larger window has more to paint and a larger
        # backing store.
        size = f'{int(ours[-1]["window_width"])}x{int(ours[-1]["window_height"])}'
        viewer['size'] = size
        bare.append(viewer_lines(program, 'bare'))
        sized.append(viewer_lines(program, 'bare', size))
    for key, name in (('start_to_paint_ms', 'start'), ('start_rss_kib', 'rss')):
        a = statistics.median(x[key] for x in ours)
        viewer.setdefault(name, []).append(a)
        for suffix, runs in (('_bare', bare), ('_sized', sized)):
            b = statistics.median(x[key] for x in runs)
            viewer.setdefault(name + suffix, []).append(b)
            viewer.setdefault(name + suffix + '_ratio', []).append(a / b)


def fmt_time(seconds):
    if seconds >= 1:
        return f'{seconds:.2f} s'
    if seconds >= 1e-3:
        return f'{seconds * 1e3:.2f} ms'
    return f'{seconds * 1e6:.0f} µs'


def print_rows(rows, rounds):
    """The table's heading and a line for each peer of each row: Pelorin's
    median, the peer's, the median of the rounds' ratios and their spread."""
    print()
    print(f'{rounds} paired rounds; figures are medians, ratios the median of the rounds\' ratios '
          f'(lowest–highest in brackets)')
    print()
    print('| work | Pelorin | peer | ratio (peer / Pelorin) | target | met |')
    print('|---|---|---|---|---|---|')
    for row in rows:
        ours = statistics.median(row.times[row.commands[0][0]])
        for name, _ in row.commands[1:]:
            ratio = statistics.median(row.ratios[name])
            spread = f'{min(row.ratios[name]):.2f}–{max(row.ratios[name]):.2f}'
            peer = statistics.median(row.times[name])
            extra = ''
            if name.startswith('mogrify'):
                extra = f' ({fmt_time(statistics.median(row.cpu[name]))} CPU)'
            target = row.targets.get(name)
            met = '' if target is None else ('yes' if ratio >= target else 'NO')
            target_text = '' if target is None else f'≥ {target}×'
            shown = name.replace('|', '\\|')   # a pipe would end the table's cell
            print(f'| {row.work} | {fmt_time(ours)} | {shown} {fmt_time(peer)}{extra} | '
                  f'{ratio:.2f}× [{spread}] | {target_text} | {met} |')


def png_size(path):
    with open(path, 'rb') as f:
        head = f.read(24)
    return struct.unpack('>II', head[16:24])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--samples', required=True)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--viewer-timing', default='')
    options = parser.parse_args()

    conv = os.path.join(options.build, 'tools/pelorin-convert/pelorin-convert')
    mkbatch = os.path.join(options.build, 'bench/pelorin-mkbatch')
    pngsame = os.path.join(options.build, 'bench/pelorin-pngsame')
    decode_bench = os.path.join(options.build, 'bench/macpaint_bench')
    confine_timing = os.path.join(options.build, 'bench/confine_timing')
    cores = os.cpu_count() or 1
    work = tempfile.mkdtemp(prefix='pelorin-bench-')
    failures = []

    try:
        batch = os.path.join(work, 'batch')
        os.mkdir(batch)
        subprocess.run([mkbatch, options.samples, batch, '1020'], check=True)
        mbatch = os.path.join(work, 'mbatch')   # mogrify writes beside its inputs
        shutil.copytree(batch, mbatch)
        one = os.path.join(batch, 'p0003.mac')    # the busiest sample's picture
        w = work

        usage = subprocess.run([conv, '--help'], capture_output=True, text=True).stdout
        threads_option = re.search(r'(^|[\s,\[])-j[\s,=N\]]', usage) is not None
        # One thread where the converter would take one a processor.
        one_thread = f'{conv} -j 1' if threads_option else conv
        if threads_option:
            ours_all = f'{conv} -j {cores} {batch}/*.mac -o {w}/pout/'
            all_how = f'pelorin-convert -j {cores}'
        else:
            # Four batches a core, so that a core that other work slows down
            # does not hold up the end.
            chunk = math.ceil(1020 / (4 * cores))
            ours_all = f"printf '%s\\n' {batch}/*.mac | xargs -P {cores} -n {chunk} {conv} -o {w}/pout/"
            all_how = f'{cores} pelorin-convert processes by xargs -P {cores} -n {chunk}'

        rows = [
            Row('1 file → PNG, a process each', [
                ('pelorin-convert', f'{conv} {one} -o {w}/one.png'),
                ('macptopbm | pnmtopng', f'macptopbm {one} 2>/dev/null | pnmtopng > {w}/one-netpbm.png'),
                ('convert', f'/usr/bin/convert {one} {w}/one-im.png'),
            ], runs=60, warmup=10, shell=True,
                # A new output each time, as in the batches: one that replaces
                # a file is flushed to the disk first, which no peer does.
                prepare={'pelorin-convert': f'rm -f {w}/one.png',
                         'macptopbm | pnmtopng': f'rm -f {w}/one-netpbm.png',
                         'convert': f'rm -f {w}/one-im.png'},
                targets={'macptopbm | pnmtopng': 5}),
            Row('1 file → PBM, a process each', [
                ('pelorin-convert', f'{conv} --format pbm {one} -o -'),
                ('macptopbm', f'macptopbm {one}'),
            ], runs=100, warmup=20, shell=False, targets={'macptopbm': 1.5}),
            Row('1,020 files → PNG, one process, one thread', [
                ('pelorin-convert', f'{one_thread} {batch}/*.mac -o {w}/out/'),
                ('netpbm loop', f'for f in {batch}/*.mac; do b=${{f##*/}}; '
                                f'macptopbm "$f" 2>/dev/null | pnmtopng > {w}/nout/${{b%.mac}}.png; done'),
                ('mogrify -format png', f'/usr/bin/mogrify -format png {mbatch}/*.mac'),
            ], runs=2, warmup=0, shell=True,
                prepare={'pelorin-convert': f'rm -rf {w}/out; mkdir {w}/out',
                         'netpbm loop': f'rm -rf {w}/nout; mkdir {w}/nout',
                         'mogrify -format png': f'rm -f {mbatch}/*.png'},
                targets={'netpbm loop': 15, 'mogrify -format png': 20}),
            Row(f'1,020 files → PNG, all {cores} cores', [
                ('pelorin-convert', ours_all),
                (f'netpbm, xargs -P {cores}', f"printf '%s\\n' {batch}/*.mac | xargs -P {cores} -n 1 sh -c "
                                              f"'b=${{1##*/}}; macptopbm \"$1\" 2>/dev/null | pnmtopng > "
                                              f"{w}/pnout/${{b%.mac}}.png' _"),
            ], runs=3, warmup=1, shell=True,
                prepare={'pelorin-convert': f'rm -rf {w}/pout; mkdir {w}/pout',
                         f'netpbm, xargs -P {cores}': f'rm -rf {w}/pnout; mkdir {w}/pnout'},
                targets={f'netpbm, xargs -P {cores}': 10}),
            Row('thumbnail 256, a process each', [
                ('pelorin-convert', f'{conv} --thumbnail 256 {one} -o {w}/thumb.png'),
                ('convert -thumbnail 256x256', f'/usr/bin/convert -thumbnail 256x256 {one} {w}/thumb-im.png'),
            ], runs=40, warmup=5, shell=False,
                prepare={'pelorin-convert': f'rm -f {w}/thumb.png',
                         'convert -thumbnail 256x256': f'rm -f {w}/thumb-im.png'},
                targets={'convert -thumbnail 256x256': 15}),
        ]

        # --- Dense pictures: dithered photographs and noise, one file each. ---
        dense_dir = os.path.join(work, 'dense')
        os.mkdir(dense_dir)
        subprocess.run([mkbatch, '--dense', dense_dir], check=True)
        dense = ['dense-photo-diffused', 'dense-photo-ordered', 'dense-noise']
        for name in dense:
            f = os.path.join(dense_dir, name + '.mac')
            rows.append(Row(f'1 file → PNG, a process each: {name} ({os.path.getsize(f) // 1000} KB packed)', [
                ('pelorin-convert', f'{conv} {f} -o {w}/{name}.png'),
                ('macptopbm | pnmtopng', f'macptopbm {f} 2>/dev/null | pnmtopng > {w}/{name}-netpbm.png'),
            ], runs=40, warmup=5, shell=True,
                prepare={'pelorin-convert': f'rm -f {w}/{name}.png',
                         'macptopbm | pnmtopng': f'rm -f {w}/{name}-netpbm.png'},
                targets={'macptopbm | pnmtopng': 5}))
        densest = os.path.join(dense_dir, dense[0] + '.mac')
        rows.append(Row(f'thumbnail 256, a process each: {dense[0]}', [
            ('pelorin-convert', f'{conv} --thumbnail 256 {densest} -o {w}/dthumb.png'),
            ('convert -thumbnail 256x256', f'/usr/bin/convert -thumbnail 256x256 {densest} {w}/dthumb-im.png'),
        ], runs=40, warmup=5, shell=False,
            prepare={'pelorin-convert': f'rm -f {w}/dthumb.png',
                     'convert -thumbnail 256x256': f'rm -f {w}/dthumb-im.png'},
            targets={'convert -thumbnail 256x256': 15}))

        # --- Start-up against the floor: a C program that does nothing,
        # linked dynamically as any program is. ---
        empty = os.path.join(work, 'empty')
        with open(empty + '.c', 'w') as source:
            source.write('int main(void) { return 0; }\n')
        subprocess.run(['cc', '-O2', '-o', empty, empty + '.c'], check=True)
        startup = Row('start-up: pelorin-convert --version', [
            ('pelorin-convert', f'{conv} --version'),
            ('an empty C program, dynamically linked', empty),
        ], runs=300, warmup=30, shell=False)

        # --- Scaling by cores: the batch with -j 1, 2, 4, 8 and all. ---
        scaling = None
        if threads_option:
            counts = sorted({n for n in (1, 2, 4, 8) if n < cores} | {cores})
            scaling = Row(f'1,020 files → PNG by cores', [
                (f'-j {n}', f'{conv} -j {n} {batch}/*.mac -o {w}/s{n}/') for n in counts
            ], runs=3, warmup=1, shell=True,
                prepare={f'-j {n}': f'rm -rf {w}/s{n}; mkdir {w}/s{n}' for n in counts})

        # The confinement's cost: the converter against itself run with
        # --no-sandbox, in the same rounds.  The cost is confined / unconfined
        # - 1, from each round's ratio.
        confinement_rows = [
            Row('confinement: 1 file → PNG, a process each', [
                ('confined', f'{conv} {one} -o {w}/c-one.png'),
                ('--no-sandbox', f'{conv} --no-sandbox {one} -o {w}/u-one.png'),
            ], runs=150, warmup=20, shell=False,
                prepare={'confined': f'rm -f {w}/c-one.png', '--no-sandbox': f'rm -f {w}/u-one.png'},
                targets={'--no-sandbox': 0.05}),
            Row('confinement: thumbnail 256 by the thumbnailer entry, into its file', [
                ('confined', f'{conv} --lenient --in-place --thumbnail 256 {one} -o {w}/c-thumb.png'),
                ('--no-sandbox', f'{conv} --no-sandbox --lenient --in-place --thumbnail 256 {one} -o {w}/u-thumb.png'),
            ], runs=150, warmup=20, shell=False, targets={'--no-sandbox': 0.05}),
            Row('confinement: 1,020 files → PNG, one thread', [
                ('confined', f'{one_thread} {batch}/*.mac -o {w}/cout/'),
                ('--no-sandbox', f'{one_thread} --no-sandbox {batch}/*.mac -o {w}/uout/'),
            ], runs=3, warmup=1, shell=True,
                prepare={'confined': f'rm -rf {w}/cout; mkdir {w}/cout',
                         '--no-sandbox': f'rm -rf {w}/uout; mkdir {w}/uout'},
                targets={'--no-sandbox': 0.01}),
            Row(f'confinement: 1,020 files → PNG, all {cores} cores', [
                ('confined', f'{conv} -j {cores} {batch}/*.mac -o {w}/cpout/'),
                ('--no-sandbox', f'{conv} -j {cores} --no-sandbox {batch}/*.mac -o {w}/upout/'),
            ], runs=5, warmup=1, shell=True,
                prepare={'confined': f'rm -rf {w}/cpout; mkdir {w}/cpout',
                         '--no-sandbox': f'rm -rf {w}/upout; mkdir {w}/upout'},
                targets={'--no-sandbox': 0.01}),
        ]

        peak_rss = []
        setup_times = []
        decode = {}
        viewer = {}
        for index in range(options.rounds):
            print(f'round {index + 1} of {options.rounds}', file=sys.stderr)
            for row in rows + confinement_rows:
                row.round(index)
            startup.round(index)
            samples = subprocess.run([confine_timing, '200', one, w], capture_output=True, text=True, check=True)
            setup_times.append(statistics.median(float(t) for t in samples.stdout.split()) / 1e6)
            if scaling:
                scaling.round(index)
            # Peak resident memory of the one-thread batch, in KiB.
            shutil.rmtree(f'{w}/rss', ignore_errors=True)
            os.mkdir(f'{w}/rss')
            timed = subprocess.run(['/usr/bin/time', '-f', '%M', 'sh', '-c', f'exec {one_thread} {batch}/*.mac -o {w}/rss/'],
                                   capture_output=True, text=True, check=True)
            peak_rss.append(int(timed.stderr.strip().splitlines()[-1]))
            if options.viewer_timing:
                measure_viewer(options.viewer_timing, one, viewer)

        # Decoding, in process: Google Benchmark's own repetitions.
        run = subprocess.run([decode_bench, '--benchmark_filter=^(Realistic|WorstCase|MemoryFloor)$',
                              f'--benchmark_repetitions={max(3, options.rounds)}',
                              '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
                             capture_output=True, text=True, check=True)
        for b in json.loads(run.stdout)['benchmarks']:
            if b.get('aggregate_name') == 'median':
                decode[b['run_name']] = b['real_time']   # µs

        # --- The outputs against the peers'. ---
        def check(what, ok):
            print(f'check: {what}: {"same" if ok else "DIFFERENT"}')
            if not ok:
                failures.append(what)

        def same_pels(*args):
            return subprocess.run([pngsame, *args], stdout=DEVNULL).returncode == 0

        check('1 file, PNG pels against pnmtopng', same_pels(f'{w}/one.png', f'{w}/one-netpbm.png'))
        check('1 file, PNG pels against convert', same_pels(f'{w}/one.png', f'{w}/one-im.png'))
        ours_pbm = subprocess.run([conv, '--format', 'pbm', one, '-o', '-'], capture_output=True, check=True).stdout
        theirs_pbm = subprocess.run(['macptopbm', one], capture_output=True, check=True).stdout
        check('1 file, PBM bytes against macptopbm', ours_pbm == theirs_pbm)
        check('1,020 files, PNG pels against the netpbm loop', same_pels('-d', f'{w}/out', f'{w}/nout'))
        check('1,020 files, PNG pels against mogrify', same_pels('-d', f'{w}/out', mbatch))
        check('1,020 files on all cores, PNG pels against netpbm', same_pels('-d', f'{w}/pout', f'{w}/pnout'))
        check('1,020 files on all cores, PNG pels against one process', same_pels('-d', f'{w}/pout', f'{w}/out'))
        check('thumbnail size against convert', png_size(f'{w}/thumb.png') == png_size(f'{w}/thumb-im.png'))
        for name in dense:
            check(f'{name}, PNG pels against pnmtopng', same_pels(f'{w}/{name}.png', f'{w}/{name}-netpbm.png'))
        check(f'{dense[0]} thumbnail size against convert', png_size(f'{w}/dthumb.png') == png_size(f'{w}/dthumb-im.png'))
        if scaling:
            for name, _ in scaling.commands:
                n = name.split()[-1]
                check(f'1,020 files with {name}, PNG pels against one thread', same_pels('-d', f'{w}/s{n}', f'{w}/out'))

        # --- optipng -o2 of pnmtopng's files: the size to beat. ---
        shutil.copytree(f'{w}/nout', f'{w}/optipng')
        subprocess.run(f"printf '%s\\n' {w}/optipng/*.png | xargs -P {cores} -n 20 optipng -quiet -o2",
                       shell=True, check=True)
        check('1,020 files, PNG pels against optipng -o2', same_pels('-d', f'{w}/out', f'{w}/optipng'))

        def same_bytes(a, b):
            return open(a, 'rb').read() == open(b, 'rb').read()
        check('confinement: 1 file, PNG bytes against --no-sandbox', same_bytes(f'{w}/c-one.png', f'{w}/u-one.png'))
        check('confinement: thumbnail, PNG bytes against --no-sandbox',
              same_bytes(f'{w}/c-thumb.png', f'{w}/u-thumb.png'))
        check('confinement: 1,020 files, PNG bytes against --no-sandbox',
              all(same_bytes(f'{w}/cout/{n}', f'{w}/uout/{n}') for n in os.listdir(f'{w}/uout'))
              and sorted(os.listdir(f'{w}/cout')) == sorted(os.listdir(f'{w}/uout')))

        def total(folder):
            return sum(os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder) if n.endswith('.png'))
        sizes = (total(f'{w}/out'), total(f'{w}/nout'), total(mbatch))
        optipng_size = total(f'{w}/optipng')

        # --- The table. ---
        print_rows(rows, options.rounds)
        if decode:
            floor = decode.get('MemoryFloor', float('nan'))
            for name, limit in (('Realistic', 100), ('WorstCase', 300)):
                t = decode.get(name, float('nan'))
                label = 'realistic average (50 files)' if name == 'Realistic' else 'worst case (all one-byte literals)'
                print(f'| decode, in process, header check included: {label} | {t:.1f} µs | '
                      f'loop over memory {floor:.1f} µs | {t / floor:.2f}× the floor | < {limit} µs | '
                      f'{"yes" if t < limit else "NO"} |')
        print(f'| PNG bytes, 1,020 files | {sizes[0]:,} | pnmtopng (zlib level 6, libpng\'s default) {sizes[1]:,} | '
              f'{sizes[1] / sizes[0]:.3f}× | ≤ the peer\'s | {"yes" if sizes[0] <= sizes[1] else "NO"} |')
        print(f'| PNG bytes, 1,020 files | {sizes[0]:,} | optipng -o2 of pnmtopng\'s files {optipng_size:,} | '
              f'{optipng_size / sizes[0]:.3f}× | ≤ optipng\'s | {"yes" if sizes[0] <= optipng_size else "NO"} |')
        floor = [1 / r for r in startup.ratios[startup.commands[1][0]]]
        ratio = statistics.median(floor)
        print(f'| {startup.work} | {fmt_time(statistics.median(startup.times["pelorin-convert"]))} | '
              f'{startup.commands[1][0]} {fmt_time(statistics.median(startup.times[startup.commands[1][0]]))} | '
              f'{ratio:.3f}× the floor [{min(floor):.3f}–{max(floor):.3f}] | ≤ 1.2× | '
              f'{"yes" if ratio <= 1.2 else "NO"} |')
        # The confinement's rows: its cost against the same run unconfined.
        for row in confinement_rows:
            ours, peer = (statistics.median(row.times[name]) for name, _ in row.commands)
            costs = [1 / ratio - 1 for ratio in row.ratios['--no-sandbox']]
            cost, most = statistics.median(costs), row.targets['--no-sandbox']
            print(f'| {row.work} | {fmt_time(ours)} | --no-sandbox {fmt_time(peer)} | '
                  f'cost {cost * 100:+.1f} % [{min(costs) * 100:+.1f} to {max(costs) * 100:+.1f}] | '
                  f'≤ {most * 100:.0f} % | {"yes" if cost <= most else "NO"} |')
        # The set-up alone, against the same round's unconfined run of one file.
        shares = [setup / run for setup, run in zip(setup_times, confinement_rows[0].times['--no-sandbox'])]
        share = statistics.median(shares)
        print(f'| confinement: its set-up alone, a new process each (200 a round) | '
              f'{fmt_time(statistics.median(setup_times))} | 1 file → PNG, --no-sandbox '
              f'{fmt_time(statistics.median(confinement_rows[0].times["--no-sandbox"]))} | '
              f'{share * 100:.1f} % of the run [{min(shares) * 100:.1f} to {max(shares) * 100:.1f}] | ≤ 5 % | '
              f'{"yes" if share <= 0.05 else "NO"} |')
        rss = statistics.median(peak_rss)
        print(f'| peak resident memory, 1,020 files, one thread | {rss / 1024:.1f} MiB | | | < 8 MiB | '
              f'{"yes" if rss < 8 * 1024 else "NO"} |')
        if viewer:
            t = statistics.median(viewer['open'])
            print(f'| viewer: Return in the Open dialog → picture painted (15 Opens a round) | {t:.2f} ms | | | '
                  f'< 10 ms | {"yes" if t < 10 else "NO"} |')
            shown = statistics.median(viewer['shown_rss'])
            print(f'| viewer: resident memory with the picture shown, after the 15 Opens | {shown / 1024:.2f} MiB '
                  f'| | | | |')
            for name, label, unit, limit in (('start', 'viewer: start → first paint', 'ms', 1.2),
                                             ('rss', 'viewer: resident memory at the first paint', 'MiB', 1.05)):
                # The target is held against the bare window of the viewer's
                # size, which has as large a backing store and as much to
                # paint; the one of Qt's size is shown beside it.
                for suffix, peer, targeted in (
                        ('_sized', f'bare Qt window with a menu bar, {viewer["size"]} as the viewer\'s', True),
                        ('_bare', 'bare Qt window with a menu bar, of the smaller size Qt gives it', False)):
                    ours, bare, ratio = (statistics.median(viewer[name + k])
                                         for k in ('', suffix, suffix + '_ratio'))
                    if unit == 'MiB':
                        ours, bare = ours / 1024, bare / 1024
                    spread = f'{min(viewer[name + suffix + "_ratio"]):.3f}–{max(viewer[name + suffix + "_ratio"]):.3f}'
                    target = f'≤ {limit}× | {"yes" if ratio <= limit else "NO"}' if targeted else '|'
                    print(f'| {label} | {ours:.2f} {unit} | {peer} {bare:.2f} {unit} | '
                          f'{ratio:.3f}× the bare window [{spread}] | {target} |')
        if scaling:
            print()
            print('| 1,020 files → PNG, one process | time | speed-up against -j 1 |')
            print('|---|---|---|')
            for name, _ in scaling.commands:
                t = statistics.median(scaling.times[name])
                up = [1.0] if name == scaling.commands[0][0] else [1 / r for r in scaling.ratios[name]]
                print(f'| pelorin-convert {name} | {fmt_time(t)} | {statistics.median(up):.2f}× '
                      f'[{min(up):.2f}–{max(up):.2f}] |')
        print()
        print(f'All cores: {all_how}; netpbm as {cores} shell pipelines at a time by xargs -P {cores}.')
        print(f'PNG bytes for the 1,020 files: Pelorin {sizes[0]:,}, pnmtopng {sizes[1]:,}, mogrify {sizes[2]:,}.')
        if failures:
            print('outputs that differ from the peers\': ' + '; '.join(failures))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
