"""The desktop side of the rig: real Wayland compositors started headless
(compositor.py), their session bus (bus.py), and the clients that give the rig their
input and pictures (mutter_remote.py, kwin_client.py, virtual_input.py)."""
