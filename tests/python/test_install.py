"""pip installs the package from python/ into a virtual environment."""

import os
import shutil
import subprocess
import sys

from conftest import SAMPLES, SOURCE_DIR


def test_pip_installs_the_package_into_a_virtual_environment_where_the_plugin_works(tmp_path):
    # pip builds in the folder it is given: a copy keeps the source clean.
    source = tmp_path / "source"
    shutil.copytree(SOURCE_DIR / "python", source, ignore=shutil.ignore_patterns("__pycache__"))
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env)
    subprocess.run([str(venv / "bin" / "pip"), "install", "--quiet", "--no-build-isolation",
                    "--no-index", "--no-deps", str(source)], check=True, env=env,
                   stdout=subprocess.DEVNULL)
    script = ("import kvf, kvf.pillow, PIL.Image\n"
              f"im = PIL.Image.open({str(SAMPLES / 'extended.kvf')!r}, formats=['KVF'])\n"
              "assert im.format == 'KVF'\n"
              "im.save('x.png')\n"
              "print(kvf.__file__)\n")
    run = subprocess.run([str(venv / "bin" / "python"), "-c", script], cwd=tmp_path, env=env,
                         capture_output=True, text=True, check=True)
    assert run.stdout.startswith(str(venv))
    assert (tmp_path / "x.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
