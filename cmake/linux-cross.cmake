# Cross-compiles for another Debian architecture with Debian's cross toolchain, in a system
# that holds the target's own -dev packages (multiarch): the compiler finds their headers
# and libraries by itself, and pkg-config reads only the target's .pc files. Included by
# the toolchain file of each architecture, which sets CROSS_TRIPLET and the processor.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(PKG_CONFIG_EXECUTABLE ${CROSS_TRIPLET}-pkg-config CACHE FILEPATH "pkg-config of the target")

set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
