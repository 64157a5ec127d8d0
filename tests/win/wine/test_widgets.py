"""The widgets as the Windows build draws them, run under Wine on SDL's dummy
video driver."""


def test_windows_widgets(wine, build_dir):
    wine.map_ports({})
    exe = "%s/tests/win/seam/widgets_win_test.exe" % build_dir
    proc = wine.start(exe, cwd=build_dir,
                      extra_env={"SDL_VIDEODRIVER": "dummy"})
    output, _ = proc.communicate(timeout=120)
    text = output.decode("latin-1")
    print(text)
    assert proc.returncode == 0, text
    assert "[  PASSED  ] 3 tests." in text
