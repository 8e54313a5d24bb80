"""The build itself: a make with nothing to do does nothing and says
nothing, the build stamp comes from the commit, and two builds of one
commit in different folders give the same loader bytes and images."""

import concurrent.futures
import os
import pathlib
import re
import shutil
import subprocess
import time

import build_paths
from build_paths import BUILD, MKIMAGE, PAYLOADS, REPO

TOOLCHAIN = 'cmake/arm-none-eabi.cmake'
STAMP_SCRIPT = REPO / 'cmake' / 'build_stamp.cmake'


def clean_env(**extra):
    # The build stamp's own input stays the case's to set.
    return build_paths.clean_env(drop=('SOURCE_DATE_EPOCH',), **extra)


def run(cmd, cwd=REPO, env=None, timeout=600):
    r = subprocess.run([str(c) for c in cmd], cwd=cwd, capture_output=True,
                       text=True, env=env or clean_env(), timeout=timeout)
    assert r.returncode == 0, f'{" ".join(map(str, cmd))}:\n{r.stdout}{r.stderr}'
    return r.stdout + r.stderr


def git(*args):
    return run(['git', *args]).strip()


# -- make with nothing to do ------------------------------------------------

OUTPUTS = [BUILD / 'arm' / 'server' / 'kelvarine.elf', MKIMAGE,
           BUILD / 'arm' / 'server' / 'src' / 'generated' / 'build_stamp.h',
           BUILD / 'host' / 'tests' / 'tools' / 'images' / 'relative.img']


def test_a_second_make_rebuilds_nothing_and_prints_no_noise():
    run(['make', 'all'])
    before = [p.stat().st_mtime_ns for p in OUTPUTS]
    out = run(['make', 'all'])
    for noise in ('Entering directory', 'Leaving directory', 'CMake Warning',
                  '-- Configuring', 'Building', 'Linking', 'Generating'):
        assert noise not in out, out
    assert [p.stat().st_mtime_ns for p in OUTPUTS] == before


# -- the build stamp --------------------------------------------------------

def stamp(tmp_path, source_dir, env):
    out = tmp_path / 'build_stamp.h'
    run(['cmake', f'-DOUT={out}', f'-DSOURCE_DIR={source_dir}', '-DTOOLS=gcc X',
         '-P', STAMP_SCRIPT], env=env)
    text = out.read_text()
    m = re.fullmatch(r'#pragma once\n#define KELVARINE_BUILD_STAMP "(.*)"\n', text)
    assert m, text
    return out, m.group(1)


def utc(seconds):
    return time.strftime('%a %b %e %H:%M:%S UTC %Y', time.gmtime(seconds))


def test_the_build_stamp_is_the_commit_count_and_time_or_source_date_epoch(tmp_path):
    count = git('rev-list', '--count', 'HEAD')
    commit_time = int(git('log', '-1', '--format=%ct'))
    out, text = stamp(tmp_path, REPO, clean_env())
    assert text == f'#{count} {utc(commit_time)}, gcc X'
    _, text = stamp(tmp_path, REPO, clean_env(SOURCE_DATE_EPOCH='31536000'))
    assert text == f'#{count} Fri Jan  1 00:00:00 UTC 1971, gcc X'
    # Outside a git tree: number 0, the epoch.
    bare = tmp_path / 'no-git'
    bare.mkdir()
    _, text = stamp(tmp_path, bare, clean_env(GIT_CEILING_DIRECTORIES=str(tmp_path)))
    assert text == '#0 Thu Jan  1 00:00:00 UTC 1970, gcc X'
    # An unchanged stamp leaves the header alone.
    _, text = stamp(tmp_path, REPO, clean_env())
    os.utime(out, ns=(1, 1))
    stamp(tmp_path, REPO, clean_env())
    assert out.stat().st_mtime_ns == 1


# -- two builds in different folders ----------------------------------------

def copy_tree(dest):
    """The work tree as git sees it (changes not yet committed included),
    without the build."""
    listed = run(['git', 'ls-files', '-z', '--cached', '--others',
                  '--exclude-standard']).split('\0')
    for name in filter(None, listed):
        src = REPO / name
        if src.is_file():
            (dest / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(src, dest / name)
    return dest


def build_loader(tree):
    """Configures and builds only the loader; its commit is the work tree's
    (GIT_DIR), the time is not given. Returns the ELF file."""
    build = tree / 'build' / 'arm'
    env = clean_env(GIT_DIR=git('rev-parse', '--absolute-git-dir'))
    run(['cmake', '-S', tree, '-B', build, f'-DCMAKE_TOOLCHAIN_FILE={TOOLCHAIN}'],
        cwd=tree, env=env)
    # As many jobs as CPUs this process may run on (taskset, containers).
    run(['cmake', '--build', build, '--target', 'kelvarine.elf', '-j',
         str(len(os.sched_getaffinity(0)))], cwd=tree, env=env)
    return build / 'server' / 'kelvarine.elf'


def image_of(loader, out):
    run([MKIMAGE, '-q', '-o', out, '--loader', loader, '--cmdline', '-modaddr 0x01800000',
         '--module', f'kernel={PAYLOADS / "kernel.elf"}', '--args', '-nokdg',
         '--module', f'sigma0={PAYLOADS / "sigma0.elf"}',
         '--module', f'roottask={PAYLOADS / "roottask.elf"}'])
    return pathlib.Path(out).read_bytes()


def test_two_builds_in_different_folders_give_the_same_loader_and_image(tmp_path):
    trees = [copy_tree(tmp_path / 'a' / 'kelvarine'),
             copy_tree(tmp_path / 'second' / 'place' / 'for' / 'kelvarine')]
    with concurrent.futures.ThreadPoolExecutor(len(trees)) as pool:
        loaders = list(pool.map(build_loader, trees))
    flat = []
    for loader, tree in zip(loaders, trees):
        binary = loader.with_suffix('.bin')
        run(['arm-none-eabi-objcopy', '-O', 'binary', loader, binary])
        flat.append(binary.read_bytes())
        # No trace of the folder, in the debug information neither.
        assert str(tree).encode() not in loader.read_bytes()
    assert flat[0] == flat[1]
    assert image_of(loaders[0], tmp_path / 'a.img') == image_of(loaders[1], tmp_path / 'b.img')


# -- builds side by side ----------------------------------------------------

def test_a_make_that_builds_waits_for_another_and_says_so():
    import fcntl
    # Another make holds the build tree, as make run's build does.
    with open(BUILD / '.build-lock', 'w') as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        waiting = subprocess.Popen(['make', '-s', '-C', str(REPO), 'host'],
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True,
                                   env=clean_env())
        first = waiting.stdout.readline()
        assert first == (f'[make] another make is building in {BUILD.name}: '
                         'waiting for it\n')
        time.sleep(0.5)
        assert waiting.poll() is None, 'built while the tree was held'
    out, _ = waiting.communicate(timeout=600)
    assert waiting.returncode == 0, out
