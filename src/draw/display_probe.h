// What answers before SDL starts: a Unix socket, the X display, and the Wayland compositor's
// outputs' scales. The POSIX version is display_probe.cpp; Windows, with neither Wayland nor
// X, has display_probe_win.cpp, where nothing answers.
#ifndef DISPLAY_PROBE_H
#define DISPLAY_PROBE_H

// True when a process listens on the Unix stream socket at path.
bool socket_answers(const char *path);

// True when the X display of that name answers a connection within timeout_ms: a local one
// on its abstract socket or its file in /tmp/.X11-unix, any other on TCP port 6000 + number.
bool x_display_answers(const char *name, int timeout_ms);

// The largest scale among the outputs of the compositor at the Wayland socket path (1 with
// no outputs), asked in two round trips; 0 when it does not answer them in time or sends
// what no compositor sends.
int output_scale(const char *path, int timeout_ms);

#endif
