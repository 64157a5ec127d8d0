"""Python code that the launcher, the tools, the test rig and the benchmarks share: the
launcher's concerns (its lines and message windows in telling, users and permission fixes
in users, what the kernel says of a device in devices, --list-ports in portlist, running
and supervising the panel in supervise), the private /dev (portns), the simulated board
(radiosim), whether a window can open (displaycheck, sdl_runtime), who holds a
pseudo-terminal (pty_owner), how the panel ended (ending), names escaped for one line
(oneline) and the build's facts of the panel (facts). Scripts beside this folder import it
as it is; the test suites have it on their path through tests/pytest.ini."""
