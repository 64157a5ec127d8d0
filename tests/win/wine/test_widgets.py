"""The widgets as the Windows build draws them, run under Wine on SDL's dummy
video driver."""


def test_windows_widgets(wine, build_dir):
    wine.map_ports({})
    wine.run_gtest("%s/tests/win/seam/widgets_win_test.exe" % build_dir, build_dir,
                   {"SDL_VIDEODRIVER": "dummy"})
