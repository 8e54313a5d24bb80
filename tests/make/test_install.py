"""make install: the image tool, its planner and the loader under PREFIX,
where the tool finds them without an environment variable; the tool copied
elsewhere with its planner beside it; KELVARINE_PLAN naming a planner
elsewhere."""

import re
import shutil
import subprocess

import build_paths
from build_paths import BUILD, LOADER_ELF, MKIMAGE, PAYLOADS, PLANNER, REPO

MODULES = ['--module', f'kernel={PAYLOADS / "kernel-demo.elf"}',
           '--module', f'sigma0={PAYLOADS / "sigma0.elf"}',
           '--module', f'roottask={PAYLOADS / "roottask.elf"}']


def run(cmd, env=None):
    return subprocess.run([str(c) for c in cmd], capture_output=True,
                          text=True, timeout=300, env=env)


def clean_env(**extra):
    return build_paths.clean_env(drop=('KELVARINE_PLAN',), **extra)


def install(prefix):
    r = run(['make', '-s', '-C', REPO, 'install', f'PREFIX={prefix}'],
            env=clean_env())
    assert r.returncode == 0, r.stdout + r.stderr
    return prefix


def test_the_installed_tool_finds_its_planner_and_its_loader(tmp_path):
    prefix = install(tmp_path / 'prefix')
    tool = prefix / 'bin' / 'kelvarine-mkimage'
    assert (prefix / 'bin' / 'kelvarine-plan').is_file()
    assert (prefix / 'share' / 'kelvarine' / 'kelvarine.elf').read_bytes() == \
        LOADER_ELF.read_bytes()
    # No --loader: the installed one; the command line checked by the
    # planner beside the tool.
    r = run([tool, '-q', '-o', tmp_path / 'a.img', '--cmdline', '-modaddr 0x01800000',
             *MODULES], env=clean_env())
    assert r.returncode == 0, r.stderr
    r = run([MKIMAGE, '-q', '-o', tmp_path / 'b.img', '--loader', LOADER_ELF,
             '--cmdline', '-modaddr 0x01800000', *MODULES], env=clean_env())
    assert r.returncode == 0, r.stderr
    assert (tmp_path / 'a.img').read_bytes() == (tmp_path / 'b.img').read_bytes()
    r = run([tool, '--plan', 'raspi2b', tmp_path / 'a.img'], env=clean_env())
    assert r.returncode == 0, r.stdout + r.stderr
    # kelvarine-send checks an image with the tool beside it: this one is
    # refused before its port is opened.
    r = run([prefix / 'bin' / 'kelvarine-send', '/etc/passwd', tmp_path / 'none'],
            env=clean_env())
    assert r.returncode == 1
    assert r.stderr.startswith('[send] /etc/passwd: not sent, kelvarine-mkimage '
                               '--verify refuses it:\nkelvarine-mkimage: '), r.stderr


def test_a_copied_tool_needs_its_planner_beside_it_or_named(tmp_path):
    alone = tmp_path / 'alone'
    alone.mkdir()
    shutil.copy(MKIMAGE, alone)
    build = [alone / 'kelvarine-mkimage', '-q', '-o', tmp_path / 'c.img',
             '--loader', LOADER_ELF, *MODULES]
    r = run(build, env=clean_env())
    assert r.returncode == 1
    assert r.stderr == (
        f'kelvarine-mkimage: {alone}/kelvarine-plan: No such file or directory; '
        'kelvarine-plan belongs beside kelvarine-mkimage (make install puts it '
        'there), or KELVARINE_PLAN names it\n')
    assert run(build, env=clean_env(KELVARINE_PLAN=str(PLANNER))).returncode == 0
    shutil.copy(PLANNER, alone)
    r = run(build, env=clean_env())
    assert r.returncode == 0, r.stderr
    # Without --loader and nothing installed: the place it looked.
    r = run([alone / 'kelvarine-mkimage', '-o', tmp_path / 'd.img', *MODULES],
            env=clean_env())
    assert r.returncode == 2
    assert (f'no loader ELF (--loader FILE; none installed as '
            f'{alone}/../share/kelvarine/kelvarine.elf)') in r.stderr


def test_the_installed_kit_boots_and_writes_cards_without_the_source_tree(
        tmp_path, demo_image):
    prefix = install(tmp_path / 'my prefix')
    bin_dir = prefix / 'bin'
    # A kernel's own repository: another folder, the kit on the PATH.
    work = tmp_path / 'kernel repo'
    work.mkdir()
    (work / 'boot.img').write_bytes(demo_image.read_bytes())
    env = clean_env(PATH=f'{bin_dir}:/usr/bin:/bin',
                    XDG_CACHE_HOME=str(tmp_path / 'cache'))

    def kit(*cmd):
        return subprocess.run([str(c) for c in cmd], cwd=work, env=env,
                              stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, timeout=300)

    r = kit('kelvarine-run', 'boot.img', '--machine', 'raspi3b')
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.split('\n')[-2] == ('[run] the loader entered the kernel; '
                                        'then the board reset'), r.stdout
    assert 'Kernel: all checks passed' in r.stdout
    # 2 for what it refuses, 1 for a boot that stops before the kernel.
    r = kit('kelvarine-run', 'boot.img', '--machine', 'raspi9')
    assert r.returncode == 2
    assert '[run] --machine raspi9: no emulated board' in r.stdout
    assert '; kelvarine-run IMAGE --machine BOARD' in r.stdout
    # A receiver card's image, and the image sent to it.
    r = kit('kelvarine-mkimage', '-q', '-o', 'receiver.img', '--cmdline',
            '-serialboot')
    assert r.returncode == 0, r.stderr
    r = kit('kelvarine-run', 'receiver.img', '--send', 'boot.img')
    assert r.returncode == 0, r.stdout + r.stderr
    assert r.stdout.split('\n')[-3:-1] == [
        '[run] --send boot.img: sent', "[run] the sent image's loader "
        'entered the kernel; then the board reset'], r.stdout
    r = kit('kelvarine-mkimage', '-q', '-o', 'no-kip.img', '--module',
            f'kernel={PAYLOADS / "sigma0.elf"}')
    assert r.returncode == 0, r.stderr
    r = kit('kelvarine-run', 'no-kip.img')
    assert r.returncode == 1, r.stdout + r.stderr
    assert 'no terminal to answer its prompt' in r.stdout

    r = kit('kelvarine-sdcard', 'boot.img', '-o', 'card.img')
    assert r.returncode == 0, r.stdout + r.stderr
    assert (tmp_path / 'cache' / 'kelvarine' / 'firmware' / 'start4.elf').is_file()
    listing = subprocess.run(['mdir', '-i', f'{work / "card.img"}@@1048576',
                              '-b', '::'], capture_output=True, text=True,
                             env=dict(env, MTOOLS_SKIP_CHECK='1'))
    assert '::/kelvarine.img' in listing.stdout.split(), listing.stdout


def older_loader(path):
    """The loader as an earlier commit's build would stamp it, and its
    stamp."""
    data = LOADER_ELF.read_bytes()
    m = re.search(rb'  Build: (#(\d+) [^\0]*)\0', data)
    older = str(int(m[2]) - 1).encode().rjust(len(m[2]), b'0')
    data = data[:m.start(2)] + older + data[m.end(2):]
    path.write_bytes(data)
    return path, re.search(rb'  Build: (#[^\0]*)\0', data)[1].decode()


def test_the_image_of_another_loader_build_is_shown_and_warned_about(tmp_path):
    prefix = install(tmp_path / 'prefix')
    tool = prefix / 'bin' / 'kelvarine-mkimage'
    loader, stamp = older_loader(tmp_path / 'older.elf')
    for name, extra in (('old.img', ['--loader', loader]), ('new.img', [])):
        r = run([tool, '-q', '-o', tmp_path / name, *extra, *MODULES],
                env=clean_env())
        assert r.returncode == 0, r.stderr
    r = run([tool, '--list', tmp_path / 'old.img'], env=clean_env())
    assert r.stdout.split('\n')[1] == f'  loader build: {stamp}'
    installed = f'{prefix}/bin/../share/kelvarine/kelvarine.elf'
    warning = (f'kelvarine-mkimage: warning: {tmp_path / "old.img"}: its '
               f'loader is build {stamp}; the tool plans with build ')
    for cmd in (['--verify', tmp_path / 'old.img'],
                ['--plan', 'raspi2b', tmp_path / 'old.img']):
        r = run([tool, *cmd], env=clean_env())
        assert r.returncode == 0, r.stderr
        assert warning in r.stderr and f'({installed}): a plan shows the ' \
               "tool's loader, not the image's" in r.stderr, r.stderr
    # The installed loader's symbols only for its own build's image.
    assert "(plan: the loader's .cpu_boot stretch is unknown without the " \
           "loader ELF)" in r.stdout
    r = run([tool, '--plan', 'raspi2b', tmp_path / 'new.img'], env=clean_env())
    assert r.returncode == 0 and r.stderr == '', r.stderr
    assert re.search(r'^    \[ *[0-9a-f]+, *[0-9a-f]+\] \{ *[0-9a-f]+\} Root +'
                     r'cpu_boot$', r.stdout, re.M), r.stdout
    # The card writer passes the warning on, and writes the card.
    r = run([prefix / 'bin' / 'kelvarine-sdcard', tmp_path / 'old.img', '-o',
             tmp_path / 'card.img', '--firmware', BUILD / 'firmware'],
            env=clean_env())
    assert r.returncode == 0, r.stderr
    assert warning in r.stderr, r.stderr
