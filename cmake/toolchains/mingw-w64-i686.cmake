# Cross build for 32-bit Windows with Debian's mingw-w64 (i686-w64-mingw32).
# The kernels of the build machines cannot run 32-bit Windows executables
# under Wine, so this build is compiled, linked and inspected, never run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(QK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

# Double arithmetic in SSE2 registers rather than on the x87 unit, whose
# extended precision between operations could change the last bit of a
# computed time: the 32-bit programs then compute every double exactly as
# the 64-bit and native ones do. Every x86 processor of the last twenty
# years has SSE2. (A build tree takes these only when first configured.)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
