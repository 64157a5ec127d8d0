// Run by the test rig inside kwin's scripting (tests/rig/desktop/compositor.py): reports the
// windows of one caption as kwin has them, makes them active or sends them its close
// request when asked. The rig puts its input before this text,
// `const rig = {caption, activate, close, tag};`, and reads each report from kwin's log,
// where console.info writes it; null ends them.
function report(value) {
    console.info(rig.tag + JSON.stringify(value));
}

// kwin 6 has windows, kwin 5 clients.
const windows = workspace.windowList ? workspace.windowList() : workspace.clientList();
for (const window of windows) {
    if (window.caption !== rig.caption)
        continue;
    // kwin 5 tells no window's contents apart from its frame: an X window's place is
    // then asked of the X server, by its id.
    const inner = window.clientGeometry;
    if (inner)
        report({class: window.resourceClass, pid: window.pid, x: inner.x, y: inner.y,
                width: inner.width, height: inner.height});
    else
        report({class: window.resourceClass, pid: window.pid, x11: window.windowId});
    if (rig.activate) {
        if (workspace.windowList)
            workspace.activeWindow = window;
        else
            workspace.activeClient = window;
    }
    if (rig.close)
        window.closeWindow();
}
report(null);
