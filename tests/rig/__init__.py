"""The test rig: the real panel in a private /dev, against simulated radio boards, on an
X server of its own or in a real desktop session, and what its window shows. Its modules,
one job each, imported by name (from rig.runs import Run):

  runs.py          a Run of a program in a private /dev (the boards mapped into it, its
                   output lines, its exit), simulated Boards, waits with deadlines, the
                   one way the rig ends a process, the user nobody, the user's own
                   terminal, stand-in commands, the launcher
  panel_layout.py  the panel's caption, colours, start-up lines, buttons and fields
  xwindow.py       the X server, and the panel's Window on it, driven through the X
                   protocol and its XTest extension alone; a Panel is a Run and its Window
  shots.py         pictures (Shot): an X drawable's pixels, a compositor's PPM, a PNG
  meter.py         the CPU time and memory that processes use
  wine.py          the Windows program and its tests under Wine
  desktop/         real Wayland compositors started headless, and their input and
                   pictures (rig.desktop.compositor)

Programs that the rig starts by their path: stand_in.py (a test's stand-in command),
fake_compositor.py (a Wayland socket for the display checks), desktop/session_ready.py,
desktop/virtual_input.py and desktop/kwin_client.py (inside a desktop session). The
drivers screenshot.py and headless_demo.py run by themselves.

The rig uses the package quivaldor of tools/. The suites find both through
tests/pytest.ini; a program run from the tree puts tests/ and tools/ on its own path.
"""
