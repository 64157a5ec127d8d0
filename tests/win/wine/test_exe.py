"""The .exe stands on its own: a windowed program that imports only DLLs that
every Windows system has, so it runs from any folder with just its font."""

import os
import subprocess

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "gdi32.dll", "winmm.dll",
               "advapi32.dll", "msvcrt.dll"}


def headers(program_dir):
    return subprocess.run(
        ["x86_64-w64-mingw32-objdump", "-p",
         os.path.join(program_dir, "quivaldor_sdl.exe")],
        capture_output=True, text=True, check=True, timeout=60).stdout


def test_imports_only_system_dlls(program_dir):
    dlls = {line.split(":", 1)[1].strip().lower()
            for line in headers(program_dir).splitlines()
            if line.strip().startswith("DLL Name:")}
    assert "kernel32.dll" in dlls
    assert dlls <= SYSTEM_DLLS, dlls - SYSTEM_DLLS


def test_is_a_windowed_program(program_dir):
    subsystem = [line for line in headers(program_dir).splitlines()
                 if line.startswith("Subsystem")]
    assert subsystem and "(Windows GUI)" in subsystem[0], subsystem
