"""Where the cases of tests/make find the source tree and its build."""

import os
import pathlib

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get('KELVARINE_BUILD', REPO / 'build'))
