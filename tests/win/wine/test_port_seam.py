"""The Win32 serial back end's own tests, run under Wine with com1 mapped to a
simulated board and com2 absent."""


def test_win32_serial_back_end(wine, boards, build_dir):
    board = boards()
    wine.map_ports({"com1": board})
    wine.run_gtest("%s/tests/win/seam/port_seam_test.exe" % build_dir, build_dir,
                   {"QUIVALDOR_PORT": "com1", "QUIVALDOR_ABSENT_PORT": "com2"})
    assert b"volume+" in [line for _, line in board.lines()]
