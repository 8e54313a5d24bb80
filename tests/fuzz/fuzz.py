#!/usr/bin/python3
"""Runs the fuzz harnesses built in BUILD (tests/fuzz/CMakeLists.txt).

    fuzz.py replay BUILD          every seed of corpus/<harness>/ through
                                  its harness once; fails on any finding
    fuzz.py run BUILD SECONDS     every harness for SECONDS, all at once,
                                  from its seeds; new inputs go to
                                  BUILD/work/<harness>/, findings to
                                  BUILD/findings/<harness>/, the output to
                                  BUILD/logs/<harness>.log

The harness of corpus/NAME/ is BUILD/NAME_fuzz. Seeds of findings whose fix
is still to come wait in corpus-pending/NAME/, which the replay leaves out.
"""

import pathlib
import re
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
CORPUS = HERE / 'corpus'

# A fork-mode status line: "#4015: cov: 206 ft: 175 corp: 21 ... crash: 0/0/107"
STATUS = re.compile(r'^#(\d+): cov: (\d+) ft: (\d+) corp: (\d+).*'
                    r'oom/timeout/crash: (\d+)/(\d+)/(\d+)', re.M)
SUMMARY = re.compile(r'^SUMMARY: \w+Sanitizer: (.*)$', re.M)


def harnesses():
    return sorted(d.name for d in CORPUS.iterdir() if d.is_dir())


def binary(build, name):
    path = pathlib.Path(build) / f'{name}_fuzz'
    if not path.exists():
        sys.exit(f'fuzz: {path} is not built')
    return path


def replay(build):
    failed = []
    total = 0
    for name in harnesses():
        seeds = sorted(p for p in (CORPUS / name).iterdir() if p.is_file())
        r = subprocess.run([str(binary(build, name)), *map(str, seeds)],
                           capture_output=True, text=True)
        total += len(seeds)
        if r.returncode != 0:
            failed.append(name)
            print(f'fuzz replay: {name}: FAILED\n{r.stderr[-4000:]}')
        else:
            print(f'fuzz replay: {name}: {len(seeds)} seeds, no finding')
    if failed:
        sys.exit(f'fuzz replay: findings in {", ".join(failed)}')
    print(f'fuzz replay: {len(harnesses())} harnesses, {total} seeds, '
          'no finding')


def run(build, seconds):
    build = pathlib.Path(build)
    procs = {}
    for name in harnesses():
        work = build / 'work' / name
        findings = build / 'findings' / name
        shutil.rmtree(findings, ignore_errors=True)
        for d in (work, findings, build / 'logs'):
            d.mkdir(parents=True, exist_ok=True)
        log = open(build / 'logs' / f'{name}.log', 'w')
        cmd = [str(binary(build, name)), f'-max_total_time={seconds}',
               '-fork=1', '-ignore_crashes=1', '-ignore_timeouts=1',
               '-ignore_ooms=1', '-timeout=10', '-rss_limit_mb=2048',
               f'-artifact_prefix={findings}/', str(work), str(CORPUS / name)]
        procs[name] = (subprocess.Popen(cmd, stdout=log,
                                        stderr=subprocess.STDOUT), log)
    print(f'fuzz: {len(procs)} harnesses for {seconds} s each, all at once')
    for name, (p, log) in procs.items():
        p.wait()
        log.close()
    for name in procs:
        text = (build / 'logs' / f'{name}.log').read_text(errors='replace')
        status = STATUS.findall(text)
        execs, cov, ft, corp, oom, tmo, crash = status[-1] if status else \
            ('?',) * 7
        sites = sorted(set(SUMMARY.findall(text)))
        artifacts = sorted((build / 'findings' / name).iterdir())
        print(f'{name}: {execs} runs, cov {cov}, ft {ft}, corpus {corp}, '
              f'crashes {crash}, timeouts {tmo}, ooms {oom}, '
              f'{len(artifacts)} inputs in {build / "findings" / name}')
        for s in sites:
            print(f'    {s}')


def main():
    if len(sys.argv) == 3 and sys.argv[1] == 'replay':
        replay(sys.argv[2])
    elif len(sys.argv) == 4 and sys.argv[1] == 'run':
        run(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
