"""The package's udev rule hides the boards the panel is for from ModemManager, and no other
device. Each case lays out a USB serial device's sysfs as the kernel shows it (the USB
device with its ids, its interface, the tty) and has udev's own rule engine (udevadm test)
run the rule file on it, in a mount namespace where that sysfs is /sys and the rule file is
udev's only one; nothing of the machine's udev is read or changed."""

import os
import re
import shutil
import subprocess

import pytest

from rig.runs import ROOT

RULE = os.path.join(ROOT, "packaging", "60-quivaldor-sdl.rules")
# Says how a user adds a board, with the line to add.
GUIDE = os.path.join(ROOT, "docs", "udev-rule.md")
UDEVADM = shutil.which("udevadm", path="/usr/bin:/bin:/usr/sbin:/sbin")
RULES_DIRS = ("/etc/udev/rules.d", "/run/udev/rules.d", "/usr/local/lib/udev/rules.d",
              "/usr/lib/udev/rules.d", "/lib/udev/rules.d")
pytestmark = pytest.mark.skipif(UDEVADM is None, reason="no udevadm (Debian's udev)")

# A device: its USB ids, the driver of its serial interface, the interface's class triple
# and the tty's name. A cdc_acm port is the interface's tty; a USB-serial bridge's port sits
# on a usb-serial device of its own below the interface.
ARDUINO_UNO = ("2341", "0043", "cdc_acm", "02/02/01", "ttyACM0")
PICO_SDK_CDC = ("2e8a", "000a", "cdc_acm", "02/02/00", "ttyACM1")
CH340 = ("1a86", "7523", "ch341", "ff/01/02", "ttyUSB0")
FT2232 = ("0403", "6010", "ftdi_sio", "ff/ff/ff", "ttyUSB1")
# A laptop's mobile broadband module, whose AT ports are CDC ACM.
F3507G_MODEM = ("0bdb", "1900", "cdc_acm", "02/02/01", "ttyACM0")


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def link_subsystem(sys, device, kind):
    """device/subsystem -> /sys/<kind>/<name>, relative as in sysfs."""
    target = os.path.join(sys, kind)
    os.makedirs(target, exist_ok=True)
    os.symlink(os.path.relpath(target, device), os.path.join(device, "subsystem"))


def usb_device(sys, path, vendor, product, devnum):
    os.makedirs(path)
    write(os.path.join(path, "uevent"),
          "MAJOR=189\nMINOR=%d\nDEVNAME=bus/usb/001/%03d\nDEVTYPE=usb_device\nDRIVER=usb\n"
          "PRODUCT=%s/%s/100\nBUSNUM=001\nDEVNUM=%03d\n"
          % (devnum, devnum, vendor.lstrip("0"), product.lstrip("0"), devnum))
    attributes = {"idVendor": vendor, "idProduct": product, "bcdDevice": "0100",
                  "bDeviceClass": "00", "busnum": "1", "devnum": str(devnum),
                  "serial": "Q%s%s" % (vendor, product), "bNumInterfaces": " 2"}
    for name, value in attributes.items():
        write(os.path.join(path, name), value + "\n")
    link_subsystem(sys, path, "bus/usb")


def lay_out(sys, device, behind_hub=None):
    """The sysfs of device, optionally plugged into a hub with the ids behind_hub; returns
    the tty's path under /sys."""
    vendor, product, driver, triple, tty = device
    port = os.path.join(sys, "devices/pci0000:00/0000:00:14.0/usb1/1-2")
    if behind_hub:
        usb_device(sys, port, *behind_hub, devnum=2)
        port = os.path.join(port, "1-2.1")
    usb_device(sys, port, vendor, product, devnum=3)
    interface = os.path.join(port, os.path.basename(port) + ":1.0")
    os.makedirs(interface)
    klass, subclass, protocol = triple.split("/")
    write(os.path.join(interface, "uevent"),
          "DEVTYPE=usb_interface\nDRIVER=%s\nINTERFACE=%d/%d/%d\n"
          % (driver, int(klass, 16), int(subclass, 16), int(protocol, 16)))
    for name, value in {"bInterfaceNumber": "00", "bInterfaceClass": klass,
                        "bInterfaceSubClass": subclass,
                        "bInterfaceProtocol": protocol}.items():
        write(os.path.join(interface, name), value + "\n")
    link_subsystem(sys, interface, "bus/usb")
    parent = interface
    if tty.startswith("ttyUSB"):
        parent = os.path.join(interface, tty)
        os.makedirs(parent)
        write(os.path.join(parent, "uevent"), "DRIVER=%s\n" % driver)
        link_subsystem(sys, parent, "bus/usb-serial")
    node = os.path.join(parent, "tty", tty)
    minor = int(tty[-1])
    major = 166 if tty.startswith("ttyACM") else 188
    write(os.path.join(node, "uevent"), "MAJOR=%d\nMINOR=%d\nDEVNAME=%s\n" % (major, minor, tty))
    write(os.path.join(node, "dev"), "%d:%d\n" % (major, minor))
    link_subsystem(sys, node, "class/tty")
    os.symlink(os.path.relpath(node, os.path.join(sys, "class/tty")),
               os.path.join(sys, "class/tty", tty))
    return "/sys/class/tty/" + tty


# In a user and mount namespace of its own (root may make one whatever the machine allows
# ordinary users): the laid-out sysfs as /sys, empty /dev and /run, and every udev rules
# folder holding the rule file alone.
IN_NAMESPACE = r"""
set -e
top=$1 device=$2
shift 2
mount --bind "$top/sys" /sys
mount --bind "$top/dev" /dev
mount --bind "$top/run" /run
for dir in "$@"; do
    if [ -d "$dir" ]; then mount --bind "$top/rules" "$dir"; fi
done
exec "$UDEVADM" test --action=add "$device"
"""


def udev_properties(tmp_path, device, behind_hub=None, own_rules=None):
    """The properties udev gives the device's tty under the rule file and a user's own
    rules file, own_rules: (name, text)."""
    for name in ("dev", "run", "rules"):
        (tmp_path / name).mkdir()
    shutil.copy(RULE, str(tmp_path / "rules"))
    if own_rules:
        write(str(tmp_path / "rules" / own_rules[0]), own_rules[1])
    tty = lay_out(str(tmp_path / "sys"), device, behind_hub)
    env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "UDEVADM": UDEVADM,
           # The laid-out sysfs is a plain folder, not the kernel's sysfs.
           "SYSTEMD_DEVICE_VERIFY_SYSFS": "0", "SYSTEMD_LOG_LEVEL": "info"}
    result = subprocess.run(
        ["unshare", "--user", "--map-root-user", "--mount", "sh", "-c", IN_NAMESPACE,
         "sh", str(tmp_path), tty] + list(RULES_DIRS),
        env=env, capture_output=True, text=True, timeout=60)
    if result.returncode != 0 and "unshare" in result.stderr and os.geteuid() != 0:
        pytest.skip("no user namespaces for an ordinary user here: " + result.stderr.strip())
    assert result.returncode == 0, result.stdout + result.stderr
    # One NAME=value a line, indented under "Properties:" from systemd 253 on.
    lines = [line.strip() for line in result.stdout.splitlines()]
    properties = dict(line.split("=", 1) for line in lines
                      if "=" in line and line.split("=", 1)[0].isupper())
    # udev took the laid-out tty for a device: one left alone was read, not refused.
    assert properties.get("SUBSYSTEM") == "tty", result.stdout + result.stderr
    return properties


@pytest.mark.parametrize("device, behind_hub, ignored", [
    pytest.param(ARDUINO_UNO, None, True, id="board-by-its-maker"),
    pytest.param(PICO_SDK_CDC, None, True, id="board-by-its-chip-maker"),
    pytest.param(CH340, None, True, id="bridge-chip"),
    # On a name the panel does not search, for --port.
    pytest.param(ARDUINO_UNO[:4] + ("ttyACM7",), None, True, id="board-on-another-name"),
    pytest.param(F3507G_MODEM, None, False, id="modem-acm-port"),
    # The maker of a listed bridge makes others, such as the dual ones of JTAG adapters.
    pytest.param(FT2232, None, False, id="unlisted-product-of-a-bridge-maker"),
    # A hub's ids are not the device's.
    pytest.param(F3507G_MODEM, ("2341", "0001"), False, id="modem-behind-a-listed-hub"),
])
def test_modemmanager_ignores_the_listed_boards_only(tmp_path, device, behind_hub, ignored):
    properties = udev_properties(tmp_path, device, behind_hub)
    assert (properties.get("ID_MM_DEVICE_IGNORE") == "1") == ignored, properties


def test_a_board_added_as_the_guide_says_is_ignored(tmp_path):
    with open(GUIDE) as f:
        guide = f.read()
    name = re.search(r"/etc/udev/rules\.d/([\w.-]+\.rules)", guide).group(1)
    for page in ("README.md", "docs/real-boards.md", "docs/troubleshooting.md"):
        with open(os.path.join(ROOT, page)) as f:
            assert "/etc/udev/rules.d/" + name in f.read(), page + " names another file"
    line = re.search(r"^ +(SUBSYSTEM==.*)$", guide, re.M).group(1)
    vendor, product = re.search(r'ID_VENDOR_ID}=="(\w+)", ENV{ID_MODEL_ID}=="(\w+)"',
                                line).groups()
    board = (vendor, product, "cdc_acm", "02/02/01", "ttyACM0")
    properties = udev_properties(tmp_path, board, own_rules=(name, line + "\n"))
    assert properties.get("ID_MM_DEVICE_IGNORE") == "1", (name, line, properties)
