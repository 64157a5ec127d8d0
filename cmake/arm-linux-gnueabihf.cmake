# 32-bit ARM with hardware floating point (Debian armhf), as on older small board computers
# and 32-bit systems on newer ones.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CROSS_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
