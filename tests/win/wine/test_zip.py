"""The zip for Windows users: what it holds, and that the unzipped program
runs from its own folder, finds the board on com1 and quits cleanly."""

import zipfile

from rig.panel_layout import PROBE, found_line
from rig.wine import windows_output

FOLDER = "quivaldor_sdl"


def test_unzipped_program_finds_the_board(wine, boards, program_zip, facts, tmp_path):
    with zipfile.ZipFile(program_zip) as z:
        assert sorted(z.namelist()) == [FOLDER + "/COPYRIGHT.txt", FOLDER + "/README.txt",
                                        FOLDER + "/quivaldor_sdl.exe", FOLDER + "/" + facts.FONT]
        readme = z.read(FOLDER + "/README.txt").decode("ascii")
        notice = z.read(FOLDER + "/COPYRIGHT.txt").decode("ascii")
        z.extractall(str(tmp_path / "unzipped"))
    assert "stdout.txt" in readme and "COM12" in readme
    # The font's licence travels with the font.
    assert "License: bitstream-vera" in notice and "Files: setam.ttf seta.ttf" in notice

    board = boards(report_on_change=False)
    wine.map_ports({"com1": board})
    # The program as a user starts it: from the folder the zip unpacks to.
    run = wine.run("quivaldor_sdl.exe", cwd=str(tmp_path / "unzipped" / FOLDER))
    try:
        run.window()
        assert board.wait_received(PROBE, 30)
        run.press("EXIT")
        status, lines = windows_output(run)
    finally:
        run.kill()
    assert status == 0
    assert found_line("com1") in lines
    assert board.received().endswith(b"volume=0\n")
