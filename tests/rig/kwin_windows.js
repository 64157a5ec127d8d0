// Run by the test rig inside kwin's scripting (tests/rig/compositor.py): reports the
// windows of one caption as kwin has them, and sends them its close request when asked.
// The rig puts its input before this text, `const rig = {caption, close, tag};`, and reads
// each report from kwin's log, where console.info writes it; null ends them.
function report(value) {
    console.info(rig.tag + JSON.stringify(value));
}

for (const window of workspace.windowList()) {
    if (window.caption !== rig.caption)
        continue;
    report({class: window.resourceClass, pid: window.pid,
            width: window.clientGeometry.width, height: window.clientGeometry.height});
    if (rig.close)
        window.closeWindow();
}
report(null);
