#!/usr/bin/env python3
"""MacPaint out's rows of bench/README.md, for bench/macpaint_out.sh: the
converter making MacPaint files from photographs against the netpbm pipeline
users build for it, in paired rounds as run.py measures (its Row and
hyperfine are used); peak memory for a large JPEG; libpng against libspng.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import Row, fmt_time, print_rows  # noqa: E402

NETPBM = ('pngtopam {src} | pamscale -xyfit 576 720 | ppmtopgm | pamditherbw -atkinson | pamtopnm | '
          'pbmtomacp > {dst}')


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--build', required=True)
    parser.add_argument('--rounds', type=int, default=5)
    parser.add_argument('--count', type=int, default=1000)
    options = parser.parse_args()

    conv = os.path.join(options.build, 'tools/pelorin-convert/pelorin-convert')
    mkphotos = os.path.join(options.build, 'bench/pelorin-mkphotos')
    decoders = os.path.join(options.build, 'bench/decoders_bench')
    cores = os.cpu_count() or 1
    w = tempfile.mkdtemp(prefix='pelorin-macpaint-bench-')
    try:
        photos = os.path.join(w, 'photos')
        os.mkdir(photos)
        subprocess.run([mkphotos, 'png', photos, str(options.count)], check=True)
        subprocess.run([mkphotos, 'jpeg', f'{w}/big.jpg', '4000', '3000'], check=True)
        subprocess.run([mkphotos, 'jpeg', f'{w}/bigp.jpg', '4000', '3000', 'progressive'], check=True)
        one = os.path.join(photos, 'photo0000.png')
        pipeline_one = NETPBM.format(src=one, dst=f'{w}/one-netpbm.mac')
        pipeline_each = NETPBM.format(src='"$1"', dst=f'{w}/nout/$(basename "$1" .png).mac')
        rows = [
            Row('1 PNG (1000 × 700, colour, alpha) → MacPaint, a process each', [
                ('pelorin-convert', f'{conv} {one} -o {w}/one.mac'),
                ('netpbm pipeline', pipeline_one),
            ], runs=20, warmup=3, shell=True,
                prepare={'pelorin-convert': f'rm -f {w}/one.mac', 'netpbm pipeline': f'rm -f {w}/one-netpbm.mac'},
                targets={'netpbm pipeline': 10}),
            Row(f'{options.count:,} such PNGs → MacPaint, all {cores} cores', [
                ('pelorin-convert', f'{conv} -j {cores} --format macpaint {photos}/*.png -o {w}/out/'),
                (f'netpbm pipeline, xargs -P {cores}',
                 f"printf '%s\\n' {photos}/*.png | xargs -P {cores} -n 1 sh -c '{pipeline_each}' _"),
            ], runs=1, warmup=0, shell=True,
                prepare={'pelorin-convert': f'rm -rf {w}/out; mkdir {w}/out',
                         f'netpbm pipeline, xargs -P {cores}': f'rm -rf {w}/nout; mkdir {w}/nout'},
                targets={f'netpbm pipeline, xargs -P {cores}': 20}),
        ]
        peaks = {'big.jpg': [], 'bigp.jpg': []}
        for index in range(options.rounds):
            print(f'round {index + 1} of {options.rounds}', file=sys.stderr)
            for row in rows:
                row.round(index)
            for name in peaks:
                timed = subprocess.run(['/usr/bin/time', '-f', '%M', conv, '-j', '1', f'{w}/{name}', '-o',
                                        f'{w}/{name}.mac'], capture_output=True, text=True, check=True)
                peaks[name].append(int(timed.stderr.strip().splitlines()[-1]))
                os.remove(f'{w}/{name}.mac')

        decode = {}
        if os.path.exists(decoders):
            run = subprocess.run([decoders, f'--benchmark_repetitions={max(5, options.rounds)}',
                                  '--benchmark_report_aggregates_only=true', '--benchmark_format=json'],
                                 capture_output=True, text=True, check=True)
            for b in json.loads(run.stdout)['benchmarks']:
                if b.get('aggregate_name') == 'median':
                    decode[b['run_name']] = b['real_time']   # ms

        # Every output a MacPaint file our strict reading and macptopbm take.
        outputs = sorted(os.listdir(f'{w}/out'))
        bad = [n for n in outputs
               if subprocess.run(['macptopbm', '-quiet', f'{w}/out/{n}'], stdout=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE).stderr or
               subprocess.run([conv, '--info', f'{w}/out/{n}'], stdout=subprocess.DEVNULL).returncode != 0]
        print(f'check: {len(outputs)} outputs, each read by macptopbm without a word and by the strict reading: '
              f'{"same" if not bad and len(outputs) == options.count else "DIFFERENT: " + ", ".join(bad[:5])}')

        print_rows(rows, options.rounds)
        for name, label, target in (('big.jpg', 'baseline', True), ('bigp.jpg', 'progressive', False)):
            rss = statistics.median(peaks[name]) / 1024
            print(f'| peak resident memory, one 4000 × 3000 {label} JPEG → MacPaint, one thread | {rss:.1f} MiB | | | '
                  f'{"< 16 MiB | " + ("yes" if rss < 16 else "NO") if target else "|"} |')
        if decode:
            for peer, name in (('Libpng', 'libpng'), ('Libspng', 'libspng')):
                print(f'| PNG decoding, 1000 × 700 RGBA to 8-bit rows, in process | {decode["Pelorin"]:.1f} ms | '
                      f'{name} {decode[peer]:.1f} ms | {decode[peer] / decode["Pelorin"]:.2f}× | | |')
        print()
        print(f'netpbm pipeline: {NETPBM.format(src="IN.png", dst="OUT.mac")}')
    finally:
        shutil.rmtree(w, ignore_errors=True)
    return 0


if __name__ == '__main__':
    sys.exit(main())
