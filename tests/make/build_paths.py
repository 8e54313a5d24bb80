"""Where the cases of tests/make find the source tree and its build, and
the environment their make and CMake runs get."""

import os
import pathlib

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get('KELVARINE_BUILD', REPO / 'build'))
MKIMAGE = BUILD / 'host' / 'tools' / 'kelvarine-mkimage'
PLANNER = BUILD / 'host' / 'tools' / 'kelvarine-plan'
LOADER_ELF = BUILD / 'arm' / 'server' / 'kelvarine.elf'
# The test build that raises the CPU exception its "-fault=" option names.
FAULTS_LOADER_ELF = LOADER_ELF.parent / 'kelvarine-faults.elf'
PAYLOADS = BUILD / 'arm' / 'tests' / 'payloads'

# Variables of an outer make (make test) that must not reach the make runs
# of these cases.
OUTER_MAKE = ('MAKEFLAGS', 'MAKELEVEL', 'MFLAGS')


def clean_env(drop=(), **extra):
    """This process's environment without the outer make's variables (and
    those named in `drop`), with `extra` set."""
    env = {k: v for k, v in os.environ.items()
           if k not in OUTER_MAKE and k not in drop}
    env.update(extra)
    return env


# make's line where another make holds the build tree (cases run side by
# side, so any of them may see it).
WAITS_FOR_BUILD = '[make] another make is building in '


def own_lines(text):
    """The lines of a make run without the build lock's."""
    return [l for l in text.split('\n') if not l.startswith(WAITS_FOR_BUILD)]
